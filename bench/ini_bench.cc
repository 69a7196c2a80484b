// The POSIX INI layer against the libraries a developer could pick instead,
// on the same files, the contenders of each case called in turn within one
// benchmark: reading one key (ours, inih, SimpleIni) and writing one key
// (ours; SimpleIni made to replace the file durably as ours does; and
// SimpleIni as it comes, writing in place, to show what the guarantee
// costs). The files: a Config.ini (one section, one key), Info.ini, a
// larger one and an Info.ini of 10 MB. For the 10 MB file the floors are
// reading it whole, and a durable copy of it (read, written new, flushed,
// renamed, the directory flushed), which is the least a changed key costs.
#include <SimpleIni.h>
#include <fcntl.h>
#include <ini.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_files.h"
#include "measure.h"
#include "platform/posix/ini_reader.h"
#include "platform/posix/ini_writer.h"

namespace kavri {
namespace bench {

namespace {

constexpr size_t kValueSize = 256;

// One key of one file, and for writes two values of one length: the file's
// own first, then the other. A writer writes the other, then the first, and
// so on, so that every write is a change and the file keeps its size.
struct Key {
  const char* file;  // "Config.ini", "Info.ini", "large.ini" or "Info-10MB.ini"
  const char* section;
  const char* key;
  const char* values[2];
};

std::string Content(const char* file) {
  if (std::strcmp(file, "Config.ini") == 0) return ConfigIni(0);
  if (std::strcmp(file, "Info-10MB.ini") == 0) return HugeInfoIni();
  return std::strcmp(file, "Info.ini") == 0 ? InfoIni() : LargeIni();
}

// --- reading ----------------------------------------------------------------

bool ReadOurs(const std::string& path, const Key& key, char* value) {
  platform::ini::GetPrivateProfileString(key.section, key.key, "", value, kValueSize, path.c_str());
  return value[0] != '\0';
}

struct InihQuery {
  const Key* key;
  char* value;
  bool found;
};

// inih calls this for every key of the file; it has no way to stop early.
int PickKey(void* user, const char* section, const char* name, const char* value) {
  InihQuery* query = static_cast<InihQuery*>(user);
  if (!query->found && strcasecmp(section, query->key->section) == 0 &&
      strcasecmp(name, query->key->key) == 0) {
    std::snprintf(query->value, kValueSize, "%s", value);
    query->found = true;
  }
  return 1;
}

bool ReadInih(const std::string& path, const Key& key, char* value) {
  InihQuery query{&key, value, false};
  return ini_parse(path.c_str(), PickKey, &query) == 0 && query.found;
}

bool ReadSimpleIni(const std::string& path, const Key& key, char* value) {
  CSimpleIniA ini;
  if (ini.LoadFile(path.c_str()) < 0) return false;
  const char* found = ini.GetValue(key.section, key.key, nullptr);
  if (found == nullptr) return false;
  std::snprintf(value, kValueSize, "%s", found);
  return true;
}

// Reads the file whole and looks at nothing: the floor of a read of a large
// file. In pieces of 32 KiB, on the stack: a reader that allocates nothing
// and may run on any of the host's threads at once holds no more there.
bool ReadFileOnly(const std::string& path, const Key&, char*) {
  char buffer[32768];
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
  }
  return close(fd) == 0 && got == 0;
}

using Reader = bool (*)(const std::string&, const Key&, char*);

struct NamedReader {
  const char* name;
  Reader reader;
};

// All read the same file, which no reader changes.
template <size_t kCount>
void Read(benchmark::State& state, const Place& place, const Key& key,
          const NamedReader (&readers)[kCount]) {
  ScratchDirectory directory(place.parent, "ini");
  const std::string path = directory.PathOf(key.file);
  WriteFile(path, Content(key.file));
  // They must agree before their times mean anything.
  char expected[kValueSize] = {};
  if (!ReadInih(path, key, expected)) {
    state.SkipWithError("inih does not find the key");
    return;
  }
  char values[kCount][kValueSize] = {};
  std::vector<Contender> contenders;
  for (size_t i = 0; i < kCount; ++i) {
    char* value = values[i];
    const Reader reader = readers[i].reader;
    const bool answers = reader != ReadFileOnly;
    if (!reader(path, key, value) || (answers && std::strcmp(expected, value) != 0)) {
      state.SkipWithError("the readers disagree");
      return;
    }
    contenders.push_back({readers[i].name, nullptr,
                          [&path, &key, reader, value] { return reader(path, key, value); }});
  }
  Interleave(state, contenders);
}

// --- writing ----------------------------------------------------------------

bool WriteOurs(const std::string& path, const Key& key, const char* value) {
  return platform::ini::WritePrivateProfileString(key.section, key.key, value, path.c_str()).IsOk();
}

bool WriteSimpleIni(const std::string& path, const Key& key, const char* value) {
  CSimpleIniA ini;
  if (ini.LoadFile(path.c_str()) < 0) return false;
  ini.SetValue(key.section, key.key, value);
  // Truncates the file and writes it again in place: a crash or a full disk
  // in between leaves half a file.
  return ini.SaveFile(path.c_str()) >= 0;
}

// SimpleIni with the guarantees ours gives: other writers locked out (an
// exclusive flock on the file's directory, held from the load to the
// rename), a new file flushed to disk and renamed over the old one when
// whole, then the directory flushed.
bool WriteSimpleIniDurable(const std::string& path, const Key& key, const char* value) {
  const std::string directoryPath = path.substr(0, path.find_last_of('/'));
  const int directory = open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return false;
  bool written = flock(directory, LOCK_EX) == 0;
  CSimpleIniA ini;
  written = written && ini.LoadFile(path.c_str()) >= 0;
  if (written) {
    ini.SetValue(key.section, key.key, value);
    const std::string temporary = path + ".new";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    written = file != nullptr && ini.SaveFile(file) >= 0 && std::fflush(file) == 0 &&
              fsync(fileno(file)) == 0;
    written = file != nullptr && std::fclose(file) == 0 && written;
    written = written && std::rename(temporary.c_str(), path.c_str()) == 0 && fsync(directory) == 0;
  }
  return close(directory) == 0 && written;
}

// Copies the file durably as it is, changing nothing, with the guarantees
// of the durable SimpleIni above: under the directory's lock, a new file
// written, flushed, renamed over the old one, the directory flushed. The
// floor of a changed key of a large file; in pieces of 32 KiB on the
// stack, as ReadFileOnly reads.
bool WriteDurableCopy(const std::string& path, const Key&, const char*) {
  char buffer[32768];
  const std::string directoryPath = path.substr(0, path.find_last_of('/'));
  const int directory = open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return false;
  bool copied = flock(directory, LOCK_EX) == 0;
  const std::string temporary = path + ".new";
  int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  copied = copied && in >= 0 && out >= 0;
  ssize_t got = 0;
  while (copied && (got = read(in, buffer, sizeof buffer)) > 0) {
    copied = write(out, buffer, static_cast<size_t>(got)) == got;
  }
  copied = copied && got == 0 && fsync(out) == 0;
  if (in >= 0) close(in);
  copied = out >= 0 && close(out) == 0 && copied;
  copied = copied && std::rename(temporary.c_str(), path.c_str()) == 0 && fsync(directory) == 0;
  return close(directory) == 0 && copied;
}

using Writer = bool (*)(const std::string&, const Key&, const char*);

struct NamedWriter {
  const char* name;
  Writer writer;
};

// Each writer changes its own copy of the file, in a directory of its own,
// to the key's two values in turn.
template <size_t kCount>
void Write(benchmark::State& state, const Place& place, const Key& key,
           const NamedWriter (&writers)[kCount]) {
  std::vector<std::unique_ptr<ScratchDirectory>> directories;
  std::vector<std::string> paths;
  unsigned turns[kCount] = {};
  std::vector<Contender> contenders;
  for (size_t i = 0; i < kCount; ++i) {
    directories.push_back(std::make_unique<ScratchDirectory>(place.parent, "ini"));
    paths.push_back(directories.back()->PathOf(key.file));
    WriteFile(paths.back(), Content(key.file));
  }
  for (size_t i = 0; i < kCount; ++i) {
    const std::string* path = &paths[i];
    unsigned* turn = &turns[i];
    const Writer writer = writers[i].writer;
    contenders.push_back({writers[i].name, nullptr, [path, turn, &key, writer] {
                            return writer(*path, key, key.values[++*turn % 2]);
                          }});
  }
  Interleave(state, contenders);
  for (size_t i = 0; i < kCount && !state.error_occurred(); ++i) {
    if (writers[i].writer == WriteDurableCopy) continue;  // it changes nothing
    char value[kValueSize] = {};
    if (!ReadInih(paths[i], key, value) || std::strcmp(value, key.values[turns[i] % 2]) != 0) {
      state.SkipWithError("a key does not hold the value written last");
    }
  }
}

}  // namespace

void RegisterIniBenchmarks(const std::vector<Place>& places) {
  static const Key kReads[] = {
      {"Config.ini", "LoginSet", "IfIncog", {}},
      {"Info.ini", "Public", "LastVexaUin", {}},
      {"Info.ini", "Update", "Retries", {}},
      {"large.ini", "Public", "LastVexaUin", {}},
      {"large.ini", kLargeIniLastSection, kLargeIniLastKey, {}},
      {"Info-10MB.ini", "Public", "LastVexaUin", {}},
  };
  static const Key kWrites[] = {
      {"Config.ini", "LoginSet", "IfIncog", {"0", "1"}},
      {"Info.ini", "ProxySet", "ProxyPort", {"8080", "8081"}},
      {"large.ini", kLargeIniMiddleSection, kLargeIniMiddleKey, {"7000", "7001"}},
      {"Info-10MB.ini", "Public", "LastVexaUin", {"20009", "20010"}},
  };
  static const NamedReader kReaders[] = {
      {"ours", ReadOurs}, {"inih", ReadInih}, {"SimpleIni", ReadSimpleIni}};
  static const NamedWriter kWriters[] = {{"ours", WriteOurs},
                                         {"SimpleIni+durable", WriteSimpleIniDurable},
                                         {"SimpleIni", WriteSimpleIni}};
  // The 10 MB file against its floors, and inih for a reader's view.
  static const NamedReader kHugeReaders[] = {
      {"ours", ReadOurs}, {"file read", ReadFileOnly}, {"inih", ReadInih}};
  static const NamedWriter kHugeWriters[] = {{"ours", WriteOurs},
                                             {"durable copy", WriteDurableCopy}};
  auto huge = [](const Key& key) { return std::strcmp(key.file, "Info-10MB.ini") == 0; };

  auto caseName = [](const char* operation, const Key& key, const Place& place) {
    return std::string("ini/") + operation + "/" + key.file + " [" + key.section + "] " + key.key +
           " @" + place.name;
  };
  // Kept alive for the lambdas, which the benchmarks run after this returns.
  static std::vector<std::unique_ptr<Place>> kept;
  for (const Place& given : places) {
    kept.push_back(std::make_unique<Place>(given));
    const Place* place = kept.back().get();
    for (const Key& key : kReads) {
      benchmark::RegisterBenchmark(caseName("read", key, *place).c_str(),
                                   [place, &key, huge](benchmark::State& state) {
                                     if (huge(key)) {
                                       Read(state, *place, key, kHugeReaders);
                                     } else {
                                       Read(state, *place, key, kReaders);
                                     }
                                   })
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
    }
    for (const Key& key : kWrites) {
      auto* benchmark = benchmark::RegisterBenchmark(caseName("write", key, *place).c_str(),
                                                     [place, &key, huge](benchmark::State& state) {
                                                       if (huge(key)) {
                                                         Write(state, *place, key, kHugeWriters);
                                                       } else {
                                                         Write(state, *place, key, kWriters);
                                                       }
                                                     });
      benchmark->UseManualTime()->Unit(benchmark::kMicrosecond);
      if (place->flushes) benchmark->MinTime(kFlushingMinTime);
    }
  }
}

}  // namespace bench
}  // namespace kavri

// The POSIX INI layer against the libraries a developer could pick instead,
// on the same files: reading one key (ours, inih, SimpleIni) and writing one
// key (ours; SimpleIni made to replace the file durably as ours does; and
// SimpleIni as it comes, writing in place, to show what the guarantee costs).
#include <SimpleIni.h>
#include <fcntl.h>
#include <ini.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_files.h"
#include "measure.h"
#include "platform/posix/ini_file.h"

namespace kavri {
namespace bench {

namespace {

constexpr size_t kValueSize = 256;

// One key of one file.
struct Key {
  const char* file;  // "Info.ini" or "large.ini"
  const char* section;
  const char* key;
};

std::string Content(const char* file) {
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

using Reader = bool (*)(const std::string&, const Key&, char*);

// All read the same file, which no benchmark changes.
void Read(benchmark::State& state, const Place& place, const Key& key, Reader reader) {
  ScratchDirectory directory(place.parent, "ini");
  const std::string path = directory.PathOf(key.file);
  WriteFile(path, Content(key.file));
  // The three must agree before their times mean anything.
  char expected[kValueSize] = {};
  char value[kValueSize] = {};
  if (!ReadInih(path, key, expected) || !reader(path, key, value) ||
      std::strcmp(expected, value) != 0) {
    state.SkipWithError("the readers disagree");
    return;
  }
  Measure(state, [&] { return reader(path, key, value); });
}

// --- writing ----------------------------------------------------------------

bool WriteOurs(const std::string& path, const Key& key, const char* value) {
  return platform::ini::WritePrivateProfileString(key.section, key.key, value, path.c_str());
}

bool WriteSimpleIni(const std::string& path, const Key& key, const char* value) {
  CSimpleIniA ini;
  if (ini.LoadFile(path.c_str()) < 0) return false;
  ini.SetValue(key.section, key.key, value);
  // Truncates the file and writes it again in place: a crash or a full disk
  // in between leaves half a file.
  return ini.SaveFile(path.c_str()) >= 0;
}

// Flushes a directory, so that a rename in it survives a power loss.
bool FlushDirectory(const std::string& path) {
  const std::string directory = path.substr(0, path.find_last_of('/'));
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool flushed = fsync(fd) == 0;
  return close(fd) == 0 && flushed;
}

// SimpleIni with the guarantee ours gives: a new file, flushed to disk and
// renamed over the old one when whole, then the directory flushed (without
// ours' lock against other writers).
bool WriteSimpleIniDurable(const std::string& path, const Key& key, const char* value) {
  CSimpleIniA ini;
  if (ini.LoadFile(path.c_str()) < 0) return false;
  ini.SetValue(key.section, key.key, value);
  const std::string temporary = path + ".new";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = ini.SaveFile(file) >= 0 && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
  written = std::fclose(file) == 0 && written;
  return written && std::rename(temporary.c_str(), path.c_str()) == 0 && FlushDirectory(path);
}

using Writer = bool (*)(const std::string&, const Key&, const char*);

// Each writer changes its own copy of the file, two values of one length in
// turn so that every write is a change and the file keeps its size.
void Write(benchmark::State& state, const Place& place, const Key& key, Writer writer) {
  ScratchDirectory directory(place.parent, "ini");
  const std::string path = directory.PathOf(key.file);
  WriteFile(path, Content(key.file));
  unsigned turn = 0;
  Measure(state, [&] { return writer(path, key, ++turn % 2 == 0 ? "8080" : "8081"); });
  char value[kValueSize] = {};
  if (!ReadInih(path, key, value) ||
      (std::strcmp(value, "8080") != 0 && std::strcmp(value, "8081") != 0)) {
    state.SkipWithError("the key does not hold the value written");
  }
}

}  // namespace

void RegisterIniBenchmarks(const std::vector<Place>& places) {
  static const Key kReads[] = {
      {"Info.ini", "Public", "LastVexaUin"},
      {"Info.ini", "Update", "Retries"},
      {"large.ini", "Public", "LastVexaUin"},
      {"large.ini", kLargeIniLastSection, kLargeIniLastKey},
  };
  static const Key kWrites[] = {
      {"Info.ini", "ProxySet", "ProxyPort"},
      {"large.ini", kLargeIniMiddleSection, kLargeIniMiddleKey},
  };
  static const struct {
    const char* name;
    Reader reader;
  } kReaders[] = {{"ours", ReadOurs}, {"inih", ReadInih}, {"SimpleIni", ReadSimpleIni}};
  static const struct {
    const char* name;
    Writer writer;
  } kWriters[] = {{"ours", WriteOurs},
                  {"SimpleIni+durable", WriteSimpleIniDurable},
                  {"SimpleIni", WriteSimpleIni}};

  // Kept alive for the lambdas, which the benchmarks run after this returns.
  static std::vector<std::unique_ptr<Place>> kept;
  for (const Place& given : places) {
    kept.push_back(std::make_unique<Place>(given));
    const Place* place = kept.back().get();
    for (const Key& key : kReads) {
      for (const auto& reader : kReaders) {
        std::string name = std::string("ini/read/") + key.file + " [" + key.section + "] " +
                           key.key + " @" + place->name + "/" + reader.name;
        benchmark::RegisterBenchmark(name.c_str(),
                                     [place, &key, &reader](benchmark::State& state) {
                                       Read(state, *place, key, reader.reader);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
      }
    }
    for (const Key& key : kWrites) {
      for (const auto& writer : kWriters) {
        std::string name = std::string("ini/write/") + key.file + " [" + key.section + "] " +
                           key.key + " @" + place->name + "/" + writer.name;
        benchmark::RegisterBenchmark(name.c_str(),
                                     [place, &key, &writer](benchmark::State& state) {
                                       Write(state, *place, key, writer.writer);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
}

}  // namespace bench
}  // namespace kavri

// The INI writer: it plans its changes against the scan of the file, copies
// the file around them into a new file and puts the new file in place of
// the old one, durably, under a lock of the file's directory.
#include "platform/posix/ini_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "platform/posix/file_io.h"
#include "platform/posix/ini_file_reader.h"
#include "platform/posix/ini_scanner.h"

namespace kavri {
namespace platform {
namespace ini {

namespace {

// The stored value that a change's resolver is shown.
constexpr uint32_t kStoredValueSize = 2048;

// Collects the new file's bytes and writes them a chunk at a time, so that
// a file of the usual size takes one write.
class FileWriter {
 public:
  explicit FileWriter(int fd) : fd_(fd) {}
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  bool Append(const char* data, size_t count) {
    while (count > 0) {
      if (used_ == sizeof buffer_ && !Flush()) return false;
      size_t part = sizeof buffer_ - used_ < count ? sizeof buffer_ - used_ : count;
      memcpy(buffer_ + used_, data, part);
      used_ += part;
      data += part;
      count -= part;
    }
    return true;
  }

  bool AppendText(const char* text) { return Append(text, strlen(text)); }

  // The bytes of the old file between the offsets begin and end (end < 0:
  // to its end): from the reader's buffer when it still holds them, else
  // read straight into this buffer.
  bool CopyRange(const FileReader& from, off_t begin, off_t end) {
    if (end < 0) end = from.size();
    if (const char* held = from.Holding(begin, end)) {
      return Append(held, static_cast<size_t>(end - begin));
    }
    for (off_t at = begin; at < end;) {
      if (used_ == sizeof buffer_ && !Flush()) return false;
      size_t want = sizeof buffer_ - used_;
      if (static_cast<off_t>(want) > end - at) want = static_cast<size_t>(end - at);
      ssize_t got = posix::ReadSome(from.fd(), buffer_ + used_, want, at);
      if (got < 0) return Fail(posix::ErrnoStatus("pread"));
      // A file that shrank under us is not copied short.
      if (got == 0) return Fail(Status::Failure("pread", EIO));
      used_ += static_cast<size_t>(got);
      at += got;
    }
    return true;
  }

  bool Flush() {
    const bool written = posix::WriteAll(fd_, buffer_, used_);
    used_ = 0;
    return written || Fail(posix::ErrnoStatus("write"));
  }

  // Why the last step that answered false failed.
  const Status& status() const { return status_; }

 private:
  bool Fail(Status status) {
    status_ = status;
    return false;
  }

  Status status_;
  int fd_;
  size_t used_ = 0;
  char buffer_[kChunkSize];
};

// The directory of a path, to lock, and the name of the new file beside it
// (".name.kavri-new"): hidden, and never taken for the file. One name per
// file, since its writers are serialised: a writer killed on the way leaves
// it behind, and the next writer removes it.
bool PlanFiles(const char* path, char (&directory)[PATH_MAX], char (&temporary)[PATH_MAX]) {
  size_t length = strlen(path);
  const char* slash = strrchr(path, '/');
  const char* name = slash == nullptr ? path : slash + 1;
  size_t nameLength = length - static_cast<size_t>(name - path);
  if (nameLength == 0) return false;
  size_t directoryLength = slash == nullptr ? 0 : static_cast<size_t>(slash - path);
  if (slash == nullptr) {
    memcpy(directory, ".", 2);
  } else if (directoryLength == 0) {
    memcpy(directory, "/", 2);
  } else {
    if (directoryLength >= sizeof directory) return false;
    memcpy(directory, path, directoryLength);
    directory[directoryLength] = '\0';
  }
  static const char kSuffix[] = ".kavri-new";
  size_t prefixLength = static_cast<size_t>(name - path);
  if (prefixLength + 1 + nameLength + sizeof kSuffix > sizeof temporary) return false;
  memcpy(temporary, path, prefixLength);
  temporary[prefixLength] = '.';
  memcpy(temporary + prefixLength + 1, name, nameLength);
  memcpy(temporary + prefixLength + 1 + nameLength, kSuffix, sizeof kSuffix);
  return true;
}

// Whether the key already holds exactly the value, so that the file would
// come out as it is.
enum class Holds { kYes, kNo, kFailed };

Holds HoldsValue(const FileReader& in, const KeyPlace& key, const char* value) {
  const size_t length = strlen(value);
  if (!key.found || !key.hasEquals ||
      key.contentEnd - key.valueStart != static_cast<off_t>(length)) {
    return Holds::kNo;
  }
  if (const char* held = in.Holding(key.valueStart, key.contentEnd)) {
    return memcmp(held, value, length) == 0 ? Holds::kYes : Holds::kNo;
  }
  char chunk[512];
  for (size_t done = 0; done < length;) {
    size_t want = length - done < sizeof chunk ? length - done : sizeof chunk;
    size_t got = 0;
    if (!posix::ReadAt(in.fd(), key.valueStart + static_cast<off_t>(done), chunk, want, &got)) {
      return Holds::kFailed;
    }
    if (got != want || memcmp(chunk, value + done, want) != 0) return Holds::kNo;
    done += want;
  }
  return Holds::kYes;
}

// A write's changes as planned against the old file: where each key stands,
// and the value each writes (null: the key is left as it is).
struct Plan {
  Name section;
  uint32_t count = 0;
  Name keys[kMaxKeys];
  const char* values[kMaxKeys];
  SectionLayout layout;

  bool ChangesNothing() const {
    for (uint32_t i = 0; i < count; ++i) {
      if (values[i] != nullptr) return false;
    }
    return true;
  }
};

// Plans the changes against the file read through `in` (null: no file).
// A failure when the file could not be read, or a change's resolver could
// not give a value.
Status PlanChanges(FileReader* in, const ProfileChange* changes, Plan* plan) {
  if (in == nullptr) {
    plan->layout = SectionLayout{};
  } else if (!ScanFile(*in, plan->section, plan->keys, plan->count, &plan->layout)) {
    return posix::ErrnoStatus("pread");
  }
  for (uint32_t i = 0; i < plan->count; ++i) {
    const ProfileChange& change = changes[i];
    const KeyPlace& key = plan->layout.keys[i];
    const bool stored = in != nullptr && key.found && key.hasEquals;
    if (change.resolve == nullptr) {
      plan->values[i] = change.value;
      if (!stored) continue;
      Holds holds = HoldsValue(*in, key, change.value);
      if (holds == Holds::kFailed) return posix::ErrnoStatus("pread");
      if (holds == Holds::kYes) plan->values[i] = nullptr;
      continue;
    }
    char value[kStoredValueSize];
    if (stored && CopyValue(*in, key, value, sizeof value) < 0) return posix::ErrnoStatus("pread");
    if (!change.resolve(stored ? value : nullptr, &plan->values[i], change.context)) {
      return Status::Failure("resolve the stored value", EINVAL);
    }
  }
  return Status();
}

// Writes to `out` the old file (`from`, null for none) with the planned
// changes made: a key that is there takes its value in place (its line
// keeps its name and the blanks after '='); the keys that are not go after
// the section's last line that is not blank, in the order given, or into a
// new section at the end of the file.
bool WriteChangedFile(const FileReader* from, FileWriter& out, const Plan& plan) {
  struct Edit {
    off_t begin;
    off_t end;
    bool addEquals;  // the key's line has no '=' yet
    const char* value;
  };
  Edit edits[kMaxKeys];
  uint32_t editCount = 0;
  bool anyMissing = false;
  for (uint32_t i = 0; i < plan.count; ++i) {
    if (plan.values[i] == nullptr) continue;
    const KeyPlace& key = plan.layout.keys[i];
    if (!key.found) {
      anyMissing = true;
      continue;
    }
    Edit edit = key.hasEquals ? Edit{key.valueStart, key.contentEnd, false, plan.values[i]}
                              : Edit{key.nameEnd, key.contentEnd, true, plan.values[i]};
    // In file order.
    uint32_t at = editCount++;
    while (at > 0 && edits[at - 1].begin > edit.begin) {
      edits[at] = edits[at - 1];
      --at;
    }
    edits[at] = edit;
  }
  const SectionLayout& layout = plan.layout;
  const char* eol = layout.lineEnd;
  auto appendMissing = [&] {
    for (uint32_t i = 0; i < plan.count; ++i) {
      if (plan.values[i] == nullptr || layout.keys[i].found) continue;
      if (!out.Append(plan.keys[i].text, plan.keys[i].length) || !out.AppendText("=") ||
          !out.AppendText(plan.values[i]) || !out.AppendText(eol)) {
        return false;
      }
    }
    return true;
  };
  off_t at = 0;
  for (uint32_t i = 0; i < editCount; ++i) {
    const Edit& edit = edits[i];
    if (!out.CopyRange(*from, at, edit.begin) || (edit.addEquals && !out.AppendText("=")) ||
        !out.AppendText(edit.value)) {
      return false;
    }
    at = edit.end;
  }
  if (anyMissing && layout.sectionFound) {
    // After the section's last line that is not blank.
    return out.CopyRange(*from, at, layout.sectionEnd) &&
           (layout.sectionEndTerminated || out.AppendText(eol)) && appendMissing() &&
           out.CopyRange(*from, layout.sectionEnd, -1);
  }
  if (from != nullptr && !out.CopyRange(*from, at, -1)) return false;
  if (!anyMissing) return true;
  // A new section at the end of the file.
  return (layout.size == 0 || layout.endsWithLineEnd || out.AppendText(eol)) &&
         out.AppendText("[") && out.Append(plan.section.text, plan.section.length) &&
         out.AppendText("]") && out.AppendText(eol) && appendMissing();
}

// The file that a write replaces, read: open (or missing), its status, and
// the changes planned against it.
struct OldFile {
  posix::UniqueFd fd;
  struct stat status = {};
  std::optional<FileReader> reader;
  Plan plan;

  // A failure when the file is there but could not be read, or a change
  // could not be planned.
  Status Read(const char* path, const ProfileChange* changes) {
    reader.reset();
    fd = posix::UniqueFd(OpenForReading(path, Reach::kDataFile, nullptr));
    if (fd.IsValid()) {
      reader.emplace(fd.Get(), FileReader::kSizeUnknown);
    } else if (errno != ENOENT) {
      return posix::ErrnoStatus("open");
    }
    const Status planned = PlanChanges(reader ? &*reader : nullptr, changes, &plan);
    if (!planned.IsOk()) return planned;
    // Only a replacement needs the file's identity, size and mode: a write
    // that changes nothing asks nothing more of the system.
    return plan.ChangesNothing() || !fd.IsValid() ? Status() : Identify();
  }

  // The status of the file read, which must be a regular file.
  Status Identify() {
    if (!posix::StatusOf(fd.Get(), &status)) return posix::ErrnoStatus("fstat");
    if (!S_ISREG(status.st_mode)) return Status::Failure("fstat", EINVAL);
    reader->KnowSize(status.st_size);
    return Status();
  }

  // Reads the file again unless the path still names the one that was read
  // (or still names nothing).
  Status Refresh(const char* path, const ProfileChange* changes) {
    struct stat now;
    if (!posix::LinkStatusOf(path, &now)) {
      if (errno != ENOENT) return posix::ErrnoStatus("lstat");
      if (!fd.IsValid()) return Status();
    } else if (fd.IsValid() && now.st_ino == status.st_ino && now.st_dev == status.st_dev) {
      return Status();
    }
    return Read(path, changes);
  }
};

// Writes the new file `temporary` with the planned changes and puts it in
// place of `path`, durably (posix::CompleteReplacement).
Status ReplaceFile(const char* path, const char* temporary, int directory, const OldFile& old) {
  posix::UniqueFd fd(posix::CreateReplacement(temporary));
  if (!fd.IsValid()) return posix::ErrnoStatus("open");
  FileWriter out(fd.Get());
  const FileReader* from = old.reader ? &*old.reader : nullptr;
  if (!WriteChangedFile(from, out, old.plan) || !out.Flush()) {
    fd.Reset();
    posix::Unlink(temporary);
    return out.status();
  }
  return posix::CompleteReplacement(std::move(fd), from != nullptr ? &old.status : nullptr,
                                    temporary, path, directory);
}

}  // namespace

Status WriteValues(const char* section, const ProfileChange* changes, uint32_t count,
                   const char* path, bool knownMissing) {
  if (section == nullptr || changes == nullptr || count == 0 || count > kMaxKeys ||
      path == nullptr || path[0] == '\0') {
    return Status::Failure("write", EINVAL);
  }
  // Each key once: a later change of the same key is not made.
  OldFile old;
  ProfileChange accepted[kMaxKeys];
  for (uint32_t i = 0; i < count; ++i) {
    const ProfileChange& change = changes[i];
    if (change.key == nullptr || (change.value == nullptr && change.resolve == nullptr)) {
      return Status::Failure("write", EINVAL);
    }
    const Name key = TrimSpaces(change.key);
    bool again = false;
    for (uint32_t j = 0; j < old.plan.count && !again; ++j) again = SameName(old.plan.keys[j], key);
    if (again) continue;
    old.plan.keys[old.plan.count] = key;
    accepted[old.plan.count++] = change;
  }
  old.plan.section = TrimSpaces(section);
  char directoryPath[PATH_MAX];
  char temporary[PATH_MAX];
  if (!PlanFiles(path, directoryPath, temporary)) return Status::Failure("open", ENAMETOOLONG);

  // The file as it is, and the changes planned against it. Saves write the
  // same values again and again: keys that already hold their values need
  // no write and no lock. (Writers replace the file whole and never change
  // it in place, so what this read found stays true of this file.)
  // A file known to be missing is not looked for: the look under the lock
  // finds it, should it be there after all.
  const Status read =
      knownMissing ? PlanChanges(nullptr, accepted, &old.plan) : old.Read(path, accepted);
  if (!read.IsOk()) return read;
  if (!old.plan.ChangesNothing()) {
    // An exclusive flock on the directory, held across read, write and
    // rename, so that no writer's key is lost. flock locks belong to the
    // open file description, so two threads of this process that each open
    // the directory exclude each other as two processes do.
    posix::UniqueFd directory(posix::OpenDescriptor(directoryPath, O_RDONLY | O_DIRECTORY));
    if (!directory.IsValid()) return posix::ErrnoStatus("open");
    if (!posix::LockExclusively(directory.Get())) return posix::ErrnoStatus("flock");
    // Another writer may have replaced the file before the lock was had.
    const Status refreshed = old.Refresh(path, accepted);
    if (!refreshed.IsOk()) return refreshed;
    if (!old.plan.ChangesNothing()) {
      const Status replaced = ReplaceFile(path, temporary, directory.Get(), old);
      if (!replaced.IsOk()) return replaced;
    }
  }
  return Status();
}

bool ReplacementPath(const char* path, char* buffer, uint32_t size) {
  char directory[PATH_MAX];
  char temporary[PATH_MAX];
  if (path == nullptr || !PlanFiles(path, directory, temporary)) return false;
  const size_t length = strlen(temporary);
  if (length >= size) return false;
  memcpy(buffer, temporary, length + 1);
  return true;
}

Status RemoveLeftover(const char* path) {
  char directoryPath[PATH_MAX];
  char temporary[PATH_MAX];
  if (path == nullptr || !PlanFiles(path, directoryPath, temporary)) {
    return Status::Failure("open", ENAMETOOLONG);
  }
  // Under the writers' lock: a writer that holds it is making that file.
  posix::UniqueFd directory(posix::OpenDescriptor(directoryPath, O_RDONLY | O_DIRECTORY));
  if (!directory.IsValid()) return errno == ENOENT ? Status() : posix::ErrnoStatus("open");
  if (!posix::LockExclusively(directory.Get())) return posix::ErrnoStatus("flock");
  return posix::Unlink(temporary) || errno == ENOENT ? Status() : posix::ErrnoStatus("unlink");
}

Status WritePrivateProfileString(const char* section, const char* key, const char* value,
                                 const char* path) {
  if (key == nullptr || value == nullptr) return Status::Failure("write", EINVAL);
  ProfileChange change = {key, value, nullptr, nullptr};
  return WriteValues(section, &change, 1, path, false);
}

}  // namespace ini
}  // namespace platform
}  // namespace kavri

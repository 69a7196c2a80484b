// The INI reader and writer of the POSIX layer, with the answers of the Win32
// profile functions. A file is read through a fixed buffer on the stack and
// its lines found by the scanner of ini_scanner.h: no line, however long, is
// ever held whole, and nothing is allocated. The reader copies the values
// the scan found; the writer plans its changes against the scan, copies the
// file around them into a new file and puts the new file in place of the
// old one, durably, under a lock of the file's directory.
#include "platform/posix/ini_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>

#include "platform/posix/file_io.h"
#include "platform/posix/ini_scanner.h"
#include "platform/profile_number.h"

namespace kavri {
namespace platform {
namespace ini {

namespace {

// The reader's and the writer's buffers, on the stack: a file of megabytes
// in few system calls, and the two of a write still a small part of a
// thread's stack (the account file's block is as large).
constexpr size_t kChunkSize = 32768;

// The stored value that a change's resolver is shown.
constexpr uint32_t kStoredValueSize = 2048;

// A file read from its start through a fixed buffer. Writers replace an INI
// file whole and never change it in place, so the reading ends without a
// read that finds nothing: at the file's size when it is known (a write has
// it from fstat), else at the first read that gives less than it asked.
class FileReader {
 public:
  static constexpr off_t kSizeUnknown = -1;

  FileReader(int fd, off_t size) : fd_(fd), size_(size) {}
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // The next bytes of the file; false at its end, and on an error (then
  // failed() is true).
  bool NextChunk(const char** bytes, size_t* count) {
    if (next_ == end_ && !Fill()) return false;
    *bytes = buffer_ + next_;
    *count = end_ - next_;
    next_ = end_;
    return true;
  }

  bool failed() const { return failed_; }

  // The bytes of the file from begin to end when the buffer still holds
  // them all, else null: a small file is read once.
  const char* Holding(off_t begin, off_t end) const {
    if (begin < base_ || end > base_ + static_cast<off_t>(end_) || begin > end) return nullptr;
    return buffer_ + (begin - base_);
  }

  // Gives the file from its start again; the first block, when still in the
  // buffer, is not read again.
  void Rewind() {
    if (base_ != 0) {
      base_ = 0;
      end_ = 0;
      ended_ = false;
    }
    next_ = 0;
    failed_ = false;
  }

  int fd() const { return fd_; }
  off_t size() const { return size_; }
  void KnowSize(off_t size) { size_ = size; }

 private:
  bool Fill() {
    off_t at = base_ + static_cast<off_t>(end_);
    if (size_ == kSizeUnknown ? ended_ : at >= size_) return false;
    ssize_t got = posix::ReadSome(fd_, buffer_, sizeof buffer_, at);
    if (got < 0) {
      failed_ = true;
      // pread refuses what is no regular file: a FIFO (ESPIPE) or a
      // directory (EISDIR). Reported as such a file is when its status is
      // looked at.
      if (errno == ESPIPE || errno == EISDIR) errno = EINVAL;
    }
    if (got <= 0) return false;
    if (static_cast<size_t>(got) < sizeof buffer_) ended_ = true;
    base_ = at;
    next_ = 0;
    end_ = static_cast<size_t>(got);
    return true;
  }

  int fd_;
  off_t size_;
  char buffer_[kChunkSize];
  off_t base_ = 0;  // the offset of buffer_[0]
  size_t next_ = 0;
  size_t end_ = 0;
  bool ended_ = false;  // a read gave less than it asked
  bool failed_ = false;
};

// The layout of the section and its keys in the file, scanned from its
// start. False when the file could not be read.
bool ScanFile(FileReader& in, Name section, const Name* keys, uint32_t keyCount,
              SectionLayout* layout) {
  *layout = SectionLayout{};
  in.Rewind();
  IniScanner scanner(section, keys, keyCount);
  LayoutBuilder builder(scanner, keyCount, layout);
  const char* bytes = nullptr;
  size_t count = 0;
  unsigned char last = 0;
  while (in.NextChunk(&bytes, &count)) {
    if (!scanner.Feed(bytes, count, builder)) return true;
    if (count > 0) last = static_cast<unsigned char>(bytes[count - 1]);
  }
  if (in.failed()) return false;
  scanner.Finish(builder);
  builder.Finish(scanner.Consumed(), last);
  return true;
}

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
      if (got < 0) return false;
      if (got == 0) {
        errno = EIO;  // a file that shrank under us is not copied short
        return false;
      }
      used_ += static_cast<size_t>(got);
      at += got;
    }
    return true;
  }

  bool Flush() {
    bool written = posix::WriteAll(fd_, buffer_, used_);
    used_ = 0;
    return written;
  }

 private:
  int fd_;
  size_t used_ = 0;
  char buffer_[kChunkSize];
};

// Which files a read or a write may reach.
enum class Reach {
  kAnyFile,   // the registry file the host names: a symbolic link is followed
  kDataFile,  // the module's own files: never through a symbolic link
};

// Opens a file to read, without waiting for a FIFO's writer. With `status`
// (a write, which needs the file's identity and mode), a file that is not a
// regular file (a FIFO, a device, a directory) is refused at once: -1 with
// errno EINVAL, and `status` receives the file's. A read alone needs no
// status: its first pread refuses a FIFO or a directory (FileReader).
int OpenForReading(const char* path, Reach reach, struct stat* status) {
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return -1;
  }
  int flags = O_RDONLY | O_NONBLOCK | (reach == Reach::kDataFile ? O_NOFOLLOW : 0);
  posix::UniqueFd fd(posix::OpenDescriptor(path, flags));
  if (!fd.IsValid()) return -1;
  if (status == nullptr) return fd.Release();
  if (!posix::StatusOf(fd.Get(), status)) return -1;
  if (!S_ISREG(status->st_mode)) {
    fd.Reset();
    errno = EINVAL;
    return -1;
  }
  return fd.Release();
}

// The default as Windows returns it: without its trailing spaces, though
// its first character stays.
uint32_t CopyDefault(const char* defaultValue, char* buffer, uint32_t size) {
  if (defaultValue == nullptr) defaultValue = "";
  size_t length = strlen(defaultValue);
  while (length > 1 && defaultValue[length - 1] == ' ') --length;
  if (length > size - 1) length = size - 1;
  memcpy(buffer, defaultValue, length);
  buffer[length] = '\0';
  return static_cast<uint32_t>(length);
}

// The value of a key the scan found, into the caller's buffer: one pair of
// matching outer quotes removed, then cut to size - 1 characters. -1 on a
// read error.
int64_t CopyValue(const FileReader& in, const KeyPlace& key, char* buffer, uint32_t size) {
  off_t length = key.valueEnd - key.valueStart;
  // All of the buffer, the place of the terminating NUL too: a quoted value
  // moves down by one.
  size_t want = length < static_cast<off_t>(size) ? static_cast<size_t>(length) : size;
  if (const char* held = in.Holding(key.valueStart, key.valueStart + static_cast<off_t>(want))) {
    memcpy(buffer, held, want);
  } else {
    size_t got = 0;
    if (!posix::ReadAt(in.fd(), key.valueStart, buffer, want, &got)) return -1;
    if (got != want) {
      errno = EIO;  // the file shrank under the reader
      return -1;
    }
  }
  size_t count;
  char first = want > 0 ? buffer[0] : '\0';
  if (length >= 2 && (first == '"' || first == '\'') &&
      static_cast<unsigned char>(first) == key.valueLast) {
    count = static_cast<size_t>(length - 2);
    if (count > size - 1) count = size - 1;
    memmove(buffer, buffer + 1, count);
  } else {
    count = static_cast<size_t>(length);
    if (count > size - 1) count = size - 1;
  }
  buffer[count] = '\0';
  return static_cast<int64_t>(count);
}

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
// False when the file could not be read, or a change's resolver failed.
bool PlanChanges(FileReader* in, const ProfileChange* changes, Plan* plan) {
  if (in == nullptr) {
    plan->layout = SectionLayout{};
  } else if (!ScanFile(*in, plan->section, plan->keys, plan->count, &plan->layout)) {
    return false;
  }
  for (uint32_t i = 0; i < plan->count; ++i) {
    const ProfileChange& change = changes[i];
    const KeyPlace& key = plan->layout.keys[i];
    const bool stored = in != nullptr && key.found && key.hasEquals;
    if (change.resolve == nullptr) {
      plan->values[i] = change.value;
      if (!stored) continue;
      Holds holds = HoldsValue(*in, key, change.value);
      if (holds == Holds::kFailed) return false;
      if (holds == Holds::kYes) plan->values[i] = nullptr;
      continue;
    }
    char value[kStoredValueSize];
    if (stored && CopyValue(*in, key, value, sizeof value) < 0) return false;
    if (!change.resolve(stored ? value : nullptr, &plan->values[i], change.context)) return false;
  }
  return true;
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

  // False when the file is there but could not be read, or a change could
  // not be planned.
  bool Read(const char* path, const ProfileChange* changes) {
    reader.reset();
    fd = posix::UniqueFd(OpenForReading(path, Reach::kDataFile, nullptr));
    if (fd.IsValid()) {
      reader.emplace(fd.Get(), FileReader::kSizeUnknown);
    } else if (errno != ENOENT) {
      return false;
    }
    if (!PlanChanges(reader ? &*reader : nullptr, changes, &plan)) return false;
    // Only a replacement needs the file's identity, size and mode: a write
    // that changes nothing asks nothing more of the system.
    return plan.ChangesNothing() || !fd.IsValid() || Identify();
  }

  // The status of the file read, which must be a regular file.
  bool Identify() {
    if (!posix::StatusOf(fd.Get(), &status)) return false;
    if (!S_ISREG(status.st_mode)) {
      errno = EINVAL;
      return false;
    }
    reader->KnowSize(status.st_size);
    return true;
  }

  // Reads the file again unless the path still names the one that was read
  // (or still names nothing). False when it could not be read.
  bool Refresh(const char* path, const ProfileChange* changes) {
    struct stat now;
    if (!posix::LinkStatusOf(path, &now)) {
      if (errno != ENOENT) return false;
      if (!fd.IsValid()) return true;
    } else if (fd.IsValid() && now.st_ino == status.st_ino && now.st_dev == status.st_dev) {
      return true;
    }
    return Read(path, changes);
  }
};

// Writes the new file `temporary` with the planned changes and puts it in
// place of `path`, durably: the new file is flushed before the rename and
// the directory after it, so that a crash or a power loss leaves the old
// file or the new one, never an empty or half-written one. The new file
// takes the old one's mode, and its owner and group where this process may
// set them.
bool ReplaceFile(const char* path, const char* temporary, int directory, const OldFile& old) {
  posix::UniqueFd fd(posix::CreateReplacement(temporary));
  if (!fd.IsValid()) return false;
  FileWriter out(fd.Get());
  const FileReader* from = old.reader ? &*old.reader : nullptr;
  bool written = WriteChangedFile(from, out, old.plan) && out.Flush() &&
                 (from == nullptr || posix::TakeModeAndOwner(fd.Get(), old.status)) &&
                 posix::Sync(fd.Get());
  written = fd.Close() && written;
  if (written && posix::Rename(temporary, path)) return posix::Sync(directory);
  posix::ErrnoKeeper keep;
  posix::Unlink(temporary);
  return false;
}

}  // namespace

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* path) {
  if (buffer == nullptr || size == 0) return 0;
  if (section != nullptr && key != nullptr) {
    ProfileRequest request = {key, buffer, size, 0, ProfileRead::kMissing};
    ReadValues(section, &request, 1, path, false);
    if (request.found == ProfileRead::kPresent) return static_cast<uint32_t>(strlen(buffer));
  }
  return CopyDefault(defaultValue, buffer, size);
}

uint32_t GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                              const char* path) {
  char text[kNumberTextSize];
  // An empty value gives the default, as a missing one does.
  if (GetPrivateProfileString(section, key, "", text, sizeof text, path) == 0) {
    return static_cast<uint32_t>(defaultValue);
  }
  return ProfileNumber(text);
}

namespace {

// Reads the requests from the file that `open` opens to read (-1, with
// errno, when it cannot; ENOENT: the file is missing).
template <class Open>
ProfileRead ReadOpened(const char* section, ProfileRequest* requests, uint32_t count, Open open) {
  if (section == nullptr || requests == nullptr || count > kMaxKeys) {
    errno = EINVAL;
    return ProfileRead::kFailed;
  }
  for (uint32_t i = 0; i < count; ++i) {
    requests[i].found = ProfileRead::kMissing;
    if (requests[i].text != nullptr && requests[i].size > 0) requests[i].text[0] = '\0';
  }
  posix::UniqueFd fd(open());
  if (!fd.IsValid()) {
    if (errno == ENOENT) return ProfileRead::kPresent;
    for (uint32_t i = 0; i < count; ++i) requests[i].found = ProfileRead::kFailed;
    return ProfileRead::kFailed;
  }
  FileReader in(fd.Get(), FileReader::kSizeUnknown);
  // Each name once in the scan: a line names one key.
  Name keys[kMaxKeys];
  uint32_t keyOf[kMaxKeys];
  uint32_t keyCount = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const Name key = TrimSpaces(requests[i].key);
    keyOf[i] = keyCount;
    for (uint32_t j = 0; j < keyCount && keyOf[i] == keyCount; ++j) {
      if (SameName(keys[j], key)) keyOf[i] = j;
    }
    if (keyOf[i] == keyCount) keys[keyCount++] = key;
  }
  SectionLayout layout;
  if (!ScanFile(in, TrimSpaces(section), keys, keyCount, &layout)) {
    for (uint32_t i = 0; i < count; ++i) requests[i].found = ProfileRead::kFailed;
    return ProfileRead::kFailed;
  }
  for (uint32_t i = 0; i < count; ++i) {
    ProfileRequest& request = requests[i];
    const KeyPlace& key = layout.keys[keyOf[i]];
    // A key without '=' reads as missing, as it does with the Win32
    // functions.
    if (!key.found || !key.hasEquals) continue;
    char number[kNumberTextSize];
    char* text = request.text != nullptr ? request.text : number;
    uint32_t size = request.text != nullptr ? request.size : sizeof number;
    if (size == 0) continue;
    int64_t copied = CopyValue(in, key, text, size);
    if (copied < 0) {
      request.found = ProfileRead::kFailed;
      return ProfileRead::kFailed;
    }
    // An empty value is no number: it reads as missing, as with the Win32
    // function, which gives the default for it.
    if (request.text == nullptr) {
      if (copied == 0) continue;
      request.number = ProfileNumber(number);
    }
    request.found = ProfileRead::kPresent;
  }
  return ProfileRead::kPresent;
}

}  // namespace

ProfileRead ReadValues(const char* section, ProfileRequest* requests, uint32_t count,
                       const char* path, bool dataFile) {
  const Reach reach = dataFile ? Reach::kDataFile : Reach::kAnyFile;
  return ReadOpened(section, requests, count, [&] { return OpenForReading(path, reach, nullptr); });
}

ProfileRead ReadValuesBelow(int directory, const char* relative, const char* section,
                            ProfileRequest* requests, uint32_t count) {
  return ReadOpened(section, requests, count, [&] {
    if (relative == nullptr) {  // a name that does not fit
      errno = ENAMETOOLONG;
      return -1;
    }
    return posix::OpenBelow(directory, relative, O_RDONLY | O_NONBLOCK);
  });
}

bool WriteValues(const char* section, const ProfileChange* changes, uint32_t count,
                 const char* path, bool knownMissing) {
  if (section == nullptr || changes == nullptr || count == 0 || count > kMaxKeys ||
      path == nullptr || path[0] == '\0' || HasLineBreak(section)) {
    errno = EINVAL;
    return false;
  }
  // A line break would add a line, and with it a key or a section: such a
  // change is refused, the others are made. Each key once: a later change
  // of the same key is not made.
  OldFile old;
  ProfileChange accepted[kMaxKeys];
  bool refused = false;
  for (uint32_t i = 0; i < count; ++i) {
    const ProfileChange& change = changes[i];
    if (!IsWritableChange(change)) {
      refused = true;
      continue;
    }
    const Name key = TrimSpaces(change.key);
    bool again = false;
    for (uint32_t j = 0; j < old.plan.count && !again; ++j) again = SameName(old.plan.keys[j], key);
    if (again) continue;
    old.plan.keys[old.plan.count] = key;
    accepted[old.plan.count++] = change;
  }
  if (old.plan.count == 0) {
    errno = EINVAL;
    return false;
  }
  old.plan.section = TrimSpaces(section);
  char directoryPath[PATH_MAX];
  char temporary[PATH_MAX];
  if (!PlanFiles(path, directoryPath, temporary)) {
    errno = ENAMETOOLONG;
    return false;
  }

  // The file as it is, and the changes planned against it. Saves write the
  // same values again and again: keys that already hold their values need
  // no write and no lock. (Writers replace the file whole and never change
  // it in place, so what this read found stays true of this file.)
  // A file known to be missing is not looked for: the look under the lock
  // finds it, should it be there after all.
  if (knownMissing ? !PlanChanges(nullptr, accepted, &old.plan) : !old.Read(path, accepted)) {
    return false;
  }
  if (!old.plan.ChangesNothing()) {
    // An exclusive flock on the directory, held across read, write and
    // rename, so that no writer's key is lost. flock locks belong to the
    // open file description, so two threads of this process that each open
    // the directory exclude each other as two processes do.
    posix::UniqueFd directory(posix::OpenDescriptor(directoryPath, O_RDONLY | O_DIRECTORY));
    if (!directory.IsValid() || !posix::LockExclusively(directory.Get())) return false;
    // Another writer may have replaced the file before the lock was had.
    if (!old.Refresh(path, accepted)) return false;
    if (!old.plan.ChangesNothing() && !ReplaceFile(path, temporary, directory.Get(), old)) {
      return false;
    }
  }
  if (refused) errno = EINVAL;
  return !refused;
}

bool ReplacementPath(const char* path, char* buffer, uint32_t size) {
  char directory[PATH_MAX];
  char temporary[PATH_MAX];
  if (path == nullptr || !PlanFiles(path, directory, temporary)) {
    errno = ENAMETOOLONG;
    return false;
  }
  const size_t length = strlen(temporary);
  if (length >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(buffer, temporary, length + 1);
  return true;
}

bool RemoveLeftover(const char* path) {
  char directoryPath[PATH_MAX];
  char temporary[PATH_MAX];
  if (path == nullptr || !PlanFiles(path, directoryPath, temporary)) {
    errno = ENAMETOOLONG;
    return false;
  }
  // Under the writers' lock: a writer that holds it is making that file.
  posix::UniqueFd directory(posix::OpenDescriptor(directoryPath, O_RDONLY | O_DIRECTORY));
  if (!directory.IsValid()) return errno == ENOENT;
  if (!posix::LockExclusively(directory.Get())) return false;
  return posix::Unlink(temporary) || errno == ENOENT;
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* path) {
  if (key == nullptr || value == nullptr) {
    errno = EINVAL;
    return false;
  }
  ProfileChange change = {key, value, nullptr, nullptr};
  return WriteValues(section, &change, 1, path, false);
}

}  // namespace ini
}  // namespace platform
}  // namespace kavri

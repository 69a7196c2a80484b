#include "platform/posix/ini_file_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

namespace kavri {
namespace platform {
namespace ini {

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

}  // namespace ini
}  // namespace platform
}  // namespace kavri

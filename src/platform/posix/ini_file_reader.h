// What the INI reader and writer of the POSIX layer share: a file read
// from its start through a fixed buffer on the stack, its layout as the
// scanner finds it, and a value copied out of it.
#ifndef KAVRI_PLATFORM_POSIX_INI_FILE_READER_H_
#define KAVRI_PLATFORM_POSIX_INI_FILE_READER_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/posix/file_io.h"
#include "platform/posix/ini_scanner.h"

namespace kavri {
namespace platform {
namespace ini {

// The reader's and the writer's buffers, on the stack: a file of megabytes
// in few system calls, and the two of a write still a small part of a
// thread's stack (the account file's block is as large).
constexpr size_t kChunkSize = 32768;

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
              SectionLayout* layout);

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
int OpenForReading(const char* path, Reach reach, struct stat* status);

// The value of a key the scan found, into the caller's buffer: one pair of
// matching outer quotes removed, then cut to size - 1 characters. -1 on a
// read error.
int64_t CopyValue(const FileReader& in, const KeyPlace& key, char* buffer, uint32_t size);

}  // namespace ini
}  // namespace platform
}  // namespace kavri

#endif  // KAVRI_PLATFORM_POSIX_INI_FILE_READER_H_

// What every file access of the POSIX layer needs once: descriptors that
// close themselves, an open that never takes descriptors 0 to 2, reads that
// tell an error from the end of the file, writes that write everything or
// fail, a retry when a signal interrupts a call, and errno made a Status
// where a failure is to travel. All of it through the system call table.
#ifndef KAVRI_PLATFORM_POSIX_FILE_IO_H_
#define KAVRI_PLATFORM_POSIX_FILE_IO_H_

#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/posix/system_calls.h"
#include "platform/status.h"

namespace kavri {
namespace platform {
namespace posix {

// The failure of `call`, with errno as the call left it: made at once,
// before anything else can change errno.
inline Status ErrnoStatus(const char* call) { return Status::Failure(call, errno); }

// Calls `call` again for as long as a signal interrupts it.
template <class Call>
auto RetryOnInterrupt(Call call) -> decltype(call()) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

// Makes a call of the system call table, again for as long as a signal
// interrupts it: every call of the layer but close, which has closed the
// descriptor even when interrupted (CloseDescriptor).
template <class Result, class... Parameters, class... Arguments>
Result Call(Result (*SystemCallTable::*entry)(Parameters...), Arguments... arguments) {
  return RetryOnInterrupt(
      [&] { return (SystemCalls().*entry)(static_cast<Parameters>(arguments)...); });
}

// open(2) with O_CLOEXEC, retried when interrupted. It never returns 0, 1
// or 2: when the host has closed one of them, /dev/null takes its place and
// the file is opened again, so that no diagnostic line (standard error) ever
// goes into one of the module's files. -1 with errno on failure.
int OpenDescriptor(const char* path, int flags, mode_t mode = 0);

// Opens the file at `path` relative to the directory `directory` as
// OpenDescriptor opens one, with no symbolic link followed at any step
// below the directory and nothing reached outside it (ELOOP, EXDEV):
// openat2 where the kernel has it, else one openat with O_NOFOLLOW per step.
int OpenBelow(int directory, const char* path, int flags);

// close(2). An interrupted close has closed the descriptor all the same (it
// is never retried). False, with errno, when the system reported an error.
bool CloseDescriptor(int fd);

// Reads up to count bytes at offset; *got is less than count only at the
// end of the file. False, with errno, on an error.
bool ReadAt(int fd, off_t offset, void* buffer, size_t count, size_t* got);

// One pread, retried when interrupted: up to count bytes from offset, as
// many as one read gives; 0 at the end of the file, -1 on error.
ssize_t ReadSome(int fd, void* buffer, size_t count, off_t offset);

// Writes all count bytes at offset, or returns false with errno.
bool WriteAllAt(int fd, off_t offset, const void* data, size_t count);

// Writes all count bytes at the descriptor's position, or returns false.
bool WriteAll(int fd, const void* data, size_t count);

// fstat and lstat.
bool StatusOf(int fd, struct stat* status);
bool LinkStatusOf(const char* path, struct stat* status);

// Makes the new file that will replace another: created by this call
// alone, never through a symbolic link, private to the user. A leftover of
// a writer killed on the way stands in its place: the callers of one name
// are kept apart by a lock, so it is removed and the file made again.
int CreateReplacement(const char* path);

// Gives the new file `fd` the mode of the file it replaces, and its owner
// and group where this process may set them (as root).
Status TakeModeAndOwner(int fd, const struct stat& replaced);

// fsync, fdatasync, rename and unlink.
bool Sync(int fd);
bool SyncData(int fd);
bool Rename(const char* from, const char* to);
bool Unlink(const char* path);

// Flushes the entries of the directory at `path` (open, fsync, close): a
// file or directory just made in it survives a power cut.
bool SyncDirectory(const char* path);

// Sleeps, through the table so that tests see every wait.
void Sleep(uint32_t milliseconds);

// Takes an exclusive flock, waiting kLockWaitMilliseconds for it at most: a
// process stopped while it holds a lock must not stop every other one.
// False, with errno (EWOULDBLOCK when the wait ran out), when the lock was
// not had.
bool LockExclusively(int fd);

// Takes an exclusive open file description lock (F_OFD_SETLK) on the whole
// file, waiting as LockExclusively does. It belongs to this open of the
// file, as a flock does, and neither kind meets the other: a holder of one
// may take the other on another open of the same file.
bool LockRecordsExclusively(int fd);

// An owned descriptor, closed when the object goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool IsValid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes quietly, errno left as it was: for descriptors whose close
  // tells nothing, let go on the way out of a helper whose failure its
  // caller reads in errno.
  void Reset();
  // Closes and tells whether the system reported an error.
  bool Close();

 private:
  int fd_ = -1;
};

// Puts the new file `fd`, made by CreateReplacement at `temporary` and
// written whole, in place of the file at `path`, durably: it takes the
// replaced file's mode and owner (TakeModeAndOwner; none when `replaced` is
// null), is flushed and closed, renamed over `path`, and the directory
// (`directory`, held open) flushed, so that a crash or a power cut leaves
// the old file or the new one, never an empty or half-written one. A
// failure when a step failed; the new file is then removed.
Status CompleteReplacement(UniqueFd fd, const struct stat* replaced, const char* temporary,
                           const char* path, int directory);

}  // namespace posix
}  // namespace platform
}  // namespace kavri

#endif  // KAVRI_PLATFORM_POSIX_FILE_IO_H_

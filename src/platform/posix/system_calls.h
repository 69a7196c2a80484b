// Every system call of the POSIX layer goes through this one table, so that
// a test can make any of them fail on purpose (or count them). It holds the
// real calls from the start; only tests replace entries, and put them back.
#ifndef KAVRI_PLATFORM_POSIX_SYSTEM_CALLS_H_
#define KAVRI_PLATFORM_POSIX_SYSTEM_CALLS_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <type_traits>

namespace kavri {
namespace platform {
namespace posix {

// The calls, one row each: the entry's name, its type, and the real call
// (system_calls.cc). The table, the real calls and the tests' seam are made
// from these rows alone, so that no two lists can fall out of step.
#define KAVRI_POSIX_SYSTEM_CALLS(X)                                                          \
  X(open, int(const char* path, int flags, mode_t mode), OpenWithMode)                       \
  X(openat, int(int directory, const char* path, int flags, mode_t mode), OpenAtWithMode)    \
  /* openat2(2), no symbolic link followed at any step (ENOSYS before Linux 5.6) */          \
  X(openBeneath, int(int directory, const char* path, int flags), OpenBeneath)               \
  X(close, int(int fd), ::close)                                                             \
  X(pread, ssize_t(int fd, void* buffer, size_t count, off_t offset), ::pread)               \
  X(pwrite, ssize_t(int fd, const void* buffer, size_t count, off_t offset), ::pwrite)       \
  X(write, ssize_t(int fd, const void* buffer, size_t count), ::write)                       \
  X(fstat, int(int fd, struct stat* status), ::fstat)                                        \
  X(lstat, int(const char* path, struct stat* status), ::lstat)                              \
  X(ftruncate, int(int fd, off_t length), ::ftruncate)                                       \
  X(fsync, int(int fd), ::fsync)                                                             \
  X(fdatasync, int(int fd), ::fdatasync)                                                     \
  X(flock, int(int fd, int operation), ::flock)                                              \
  /* fcntl(2) with a lock (F_OFD_SETLK); its third argument is variadic. */                  \
  X(fcntl, int(int fd, int command, struct flock* lock), LockControl)                        \
  X(fchmod, int(int fd, mode_t mode), ::fchmod)                                              \
  X(fchown, int(int fd, uid_t owner, gid_t group), ::fchown)                                 \
  X(mkdir, int(const char* path, mode_t mode), ::mkdir)                                      \
  X(access, int(const char* path, int mode), ::access)                                       \
  X(rename, int(const char* from, const char* to), ::rename)                                 \
  X(link, int(const char* from, const char* to), ::link)                                     \
  X(unlink, int(const char* path), ::unlink)                                                 \
  X(readlink, ssize_t(const char* path, char* buffer, size_t size), ::readlink)              \
  X(nanosleep, int(const struct timespec* request, struct timespec* remaining), ::nanosleep) \
  X(time, time_t(time_t* now), SecondsNow)

struct SystemCallTable {
#define KAVRI_SYSTEM_CALL_ENTRY(name, type, real) std::add_pointer_t<type> name;
  KAVRI_POSIX_SYSTEM_CALLS(KAVRI_SYSTEM_CALL_ENTRY)
#undef KAVRI_SYSTEM_CALL_ENTRY
};

// The table in use.
SystemCallTable& SystemCalls();

// The real calls, for a test that wraps them.
const SystemCallTable& RealSystemCalls();

}  // namespace posix
}  // namespace platform
}  // namespace kavri

#endif  // KAVRI_PLATFORM_POSIX_SYSTEM_CALLS_H_

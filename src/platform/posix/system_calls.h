// Every system call of the POSIX layer goes through this one table, so that
// a test can make any of them fail on purpose (or count them). It holds the
// real calls from the start; only tests replace entries, and put them back.
#ifndef KAVRI_PLATFORM_POSIX_SYSTEM_CALLS_H_
#define KAVRI_PLATFORM_POSIX_SYSTEM_CALLS_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace kavri {
namespace platform {
namespace posix {

struct SystemCallTable {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int directory, const char* path, int flags, mode_t mode);
  // openat2(2) with RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH: no symbolic link
  // followed at any step, nothing reached outside the directory. ENOSYS
  // where the kernel (before 5.6) or the build does not have it.
  int (*openBeneath)(int directory, const char* path, int flags);
  int (*close)(int fd);
  ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buffer, size_t count, off_t offset);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  int (*fstat)(int fd, struct stat* status);
  int (*lstat)(const char* path, struct stat* status);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  int (*fdatasync)(int fd);
  int (*flock)(int fd, int operation);
  // fcntl(2) with a lock (F_OFD_SETLK); its third argument is variadic.
  int (*fcntl)(int fd, int command, struct flock* lock);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*mkdir)(const char* path, mode_t mode);
  int (*access)(const char* path, int mode);
  int (*rename)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
  int (*unlink)(const char* path);
  ssize_t (*readlink)(const char* path, char* buffer, size_t size);
  int (*nanosleep)(const struct timespec* request, struct timespec* remaining);
  time_t (*time)(time_t* now);
};

// The table in use.
SystemCallTable& SystemCalls();

// The real calls, for a test that wraps them.
const SystemCallTable& RealSystemCalls();

}  // namespace posix
}  // namespace platform
}  // namespace kavri

#endif  // KAVRI_PLATFORM_POSIX_SYSTEM_CALLS_H_

#include "platform/posix/system_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>  // rename
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#if defined(__linux__) && __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#else
#undef SYS_openat2
#endif

namespace kavri {
namespace platform {
namespace posix {

namespace {

// open(2) takes its mode through varargs; the table's entry has a fixed one.
int OpenWithMode(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int OpenAtWithMode(int directory, const char* path, int flags, mode_t mode) {
  return ::openat(directory, path, flags, mode);
}

// The C library may not wrap openat2(2): it is called by its number.
int OpenBeneath(int directory, const char* path, int flags) {
#if defined(SYS_openat2)
  struct open_how how = {};
  how.flags = static_cast<uint64_t>(static_cast<unsigned>(flags));
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  return static_cast<int>(::syscall(SYS_openat2, directory, path, &how, sizeof how));
#else
  (void)directory;
  (void)path;
  (void)flags;
  errno = ENOSYS;
  return -1;
#endif
}

// time(2) as time() gives it, from the coarse clock it reads (the precise
// clock is a second ahead of time() for a few milliseconds at each second's
// turn): called by name, time() is an indirect function the C library
// resolves at the module's load, which would cost the load a page of its
// code.
time_t SecondsNow(time_t* now) {
  timespec clock = {};
  clock_gettime(CLOCK_REALTIME_COARSE, &clock);
  if (now != nullptr) *now = clock.tv_sec;
  return clock.tv_sec;
}

// fcntl(2) likewise takes its lock through varargs.
int LockControl(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }

constexpr SystemCallTable kRealSystemCalls = {
#define KAVRI_REAL_SYSTEM_CALL(name, type, real) real,
    KAVRI_POSIX_SYSTEM_CALLS(KAVRI_REAL_SYSTEM_CALL)
#undef KAVRI_REAL_SYSTEM_CALL
};

// Constant-initialised: in place before any static initialiser runs.
SystemCallTable g_systemCalls = kRealSystemCalls;

}  // namespace

SystemCallTable& SystemCalls() { return g_systemCalls; }

const SystemCallTable& RealSystemCalls() { return kRealSystemCalls; }

}  // namespace posix
}  // namespace platform
}  // namespace kavri

#include "platform/posix/system_calls.h"

#include <fcntl.h>
#include <stdio.h>  // rename
#include <sys/file.h>
#include <unistd.h>

namespace kavri {
namespace platform {
namespace posix {

namespace {

// open(2) takes its mode through varargs; the table's entry has a fixed one.
int OpenWithMode(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

// fcntl(2) likewise takes its lock through varargs.
int LockControl(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }

constexpr SystemCallTable kRealSystemCalls = {
    OpenWithMode, ::close,     ::pread,  ::pwrite,    ::write,     ::fstat,  ::lstat, ::ftruncate,
    ::fsync,      ::fdatasync, ::flock,  LockControl, ::fchmod,    ::fchown, ::mkdir, ::access,
    ::rename,     ::link,      ::unlink, ::readlink,  ::nanosleep, ::time,
};

// Constant-initialised: in place before any static initialiser runs.
SystemCallTable g_systemCalls = kRealSystemCalls;

}  // namespace

SystemCallTable& SystemCalls() { return g_systemCalls; }

const SystemCallTable& RealSystemCalls() { return kRealSystemCalls; }

}  // namespace posix
}  // namespace platform
}  // namespace kavri

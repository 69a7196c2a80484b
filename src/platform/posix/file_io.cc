#include "platform/posix/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "platform/lock_wait.h"
#include "platform/posix/system_calls.h"

namespace kavri {
namespace platform {
namespace posix {

namespace {

// Makes `open` (flags in, descriptor out) again for as long as it gives 0,
// 1 or 2: when the host has closed one of them, /dev/null takes its place
// and the file is opened again, so that no diagnostic line (standard error)
// ever goes into one of the module's files.
template <class Open>
int OpenAboveStandardStreams(int flags, Open open) {
  SystemCallTable& calls = SystemCalls();
  for (;;) {
    int fd = open(flags | O_CLOEXEC);
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    calls.close(fd);
    // The lowest free descriptor is the one just closed: /dev/null keeps it
    // taken for as long as the process lives.
    if (Call(&SystemCallTable::open, "/dev/null", O_RDWR, 0) < 0) return -1;
    // The file exists now; an exclusive creation would refuse it.
    flags &= ~O_EXCL;
  }
}

// Set once openat2 is found missing (an older kernel, or a sandbox that
// refuses calls it does not know): the steps are taken one by one from then.
std::atomic<bool> g_noOpenBeneath{false};

// One openat per step, each refusing a symbolic link.
int OpenStepByStep(int directory, const char* path, int flags) {
  char steps[PATH_MAX];
  const size_t length = strlen(path);
  if (length >= sizeof steps) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(steps, path, length + 1);
  UniqueFd below;
  int at = directory;
  char* step = steps;
  for (char* slash; (slash = strchr(step, '/')) != nullptr; step = slash + 1) {
    *slash = '\0';
    if (strcmp(step, "..") == 0) {
      errno = EXDEV;
      return -1;
    }
    below = UniqueFd(OpenAboveStandardStreams(O_PATH | O_DIRECTORY | O_NOFOLLOW, [&](int f) {
      return Call(&SystemCallTable::openat, at, step, f, 0);
    }));
    if (!below.IsValid()) return -1;
    at = below.Get();
  }
  if (strcmp(step, "..") == 0) {
    errno = EXDEV;
    return -1;
  }
  return OpenAboveStandardStreams(
      flags | O_NOFOLLOW, [&](int f) { return Call(&SystemCallTable::openat, at, step, f, 0); });
}

}  // namespace

int OpenDescriptor(const char* path, int flags, mode_t mode) {
  return OpenAboveStandardStreams(
      flags, [&](int f) { return Call(&SystemCallTable::open, path, f, mode); });
}

int OpenBelow(int directory, const char* path, int flags) {
  if (!g_noOpenBeneath.load(std::memory_order_relaxed)) {
    int fd = OpenAboveStandardStreams(
        flags, [&](int f) { return Call(&SystemCallTable::openBeneath, directory, path, f); });
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
    g_noOpenBeneath.store(true, std::memory_order_relaxed);
  }
  return OpenStepByStep(directory, path, flags);
}

bool CloseDescriptor(int fd) {
  if (SystemCalls().close(fd) == 0) return true;
  return errno == EINTR;
}

ssize_t ReadSome(int fd, void* buffer, size_t count, off_t offset) {
  return Call(&SystemCallTable::pread, fd, buffer, count, offset);
}

bool ReadAt(int fd, off_t offset, void* buffer, size_t count, size_t* got) {
  char* next = static_cast<char*>(buffer);
  size_t total = 0;
  while (total < count) {
    ssize_t part = Call(&SystemCallTable::pread, fd, next + total, count - total,
                        offset + static_cast<off_t>(total));
    if (part < 0) return false;
    if (part == 0) break;
    total += static_cast<size_t>(part);
  }
  *got = total;
  return true;
}

bool WriteAllAt(int fd, off_t offset, const void* data, size_t count) {
  const char* next = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t part = Call(&SystemCallTable::pwrite, fd, next, count, offset);
    if (part < 0) return false;
    if (part == 0) {
      errno = EIO;  // no progress: do not spin
      return false;
    }
    next += part;
    offset += part;
    count -= static_cast<size_t>(part);
  }
  return true;
}

bool WriteAll(int fd, const void* data, size_t count) {
  const char* next = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t part = Call(&SystemCallTable::write, fd, next, count);
    if (part < 0) return false;
    if (part == 0) {
      errno = EIO;
      return false;
    }
    next += part;
    count -= static_cast<size_t>(part);
  }
  return true;
}

bool StatusOf(int fd, struct stat* status) {
  return Call(&SystemCallTable::fstat, fd, status) == 0;
}

bool LinkStatusOf(const char* path, struct stat* status) {
  return Call(&SystemCallTable::lstat, path, status) == 0;
}

int CreateReplacement(const char* path) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
  int fd = OpenDescriptor(path, flags, 0600);
  if (fd >= 0 || errno != EEXIST) return fd;
  if (!Unlink(path)) return -1;
  return OpenDescriptor(path, flags, 0600);
}

Status TakeModeAndOwner(int fd, const struct stat& replaced) {
  // Only root may give the file away, and only the system knows whether
  // this process may: it is asked (one call, where asking for the process's
  // ids would be two), and anyone else (EPERM) keeps the file as it comes.
  // First, since a change of owner clears the set-user-ID bits.
  if (Call(&SystemCallTable::fchown, fd, replaced.st_uid, replaced.st_gid) != 0 && errno != EPERM) {
    return ErrnoStatus("fchown");
  }
  // The new file is made 0600 (less what the umask takes away); any other
  // mode is the old file's to give.
  if ((replaced.st_mode & 07777) == 0600 ||
      Call(&SystemCallTable::fchmod, fd, replaced.st_mode & 07777) == 0) {
    return Status();
  }
  return ErrnoStatus("fchmod");
}

Status CompleteReplacement(UniqueFd fd, const struct stat* replaced, const char* temporary,
                           const char* path, int directory) {
  Status written = replaced != nullptr ? TakeModeAndOwner(fd.Get(), *replaced) : Status();
  if (written.IsOk() && !Sync(fd.Get())) written = ErrnoStatus("fsync");
  if (!fd.Close() && written.IsOk()) written = ErrnoStatus("close");
  if (written.IsOk()) {
    if (Rename(temporary, path)) return Sync(directory) ? Status() : ErrnoStatus("fsync");
    written = ErrnoStatus("rename");
  }
  Unlink(temporary);
  return written;
}

bool Sync(int fd) { return Call(&SystemCallTable::fsync, fd) == 0; }

bool SyncData(int fd) { return Call(&SystemCallTable::fdatasync, fd) == 0; }

bool SyncDirectory(const char* path) {
  UniqueFd directory(OpenDescriptor(path, O_RDONLY | O_DIRECTORY));
  return directory.IsValid() && Sync(directory.Get()) && directory.Close();
}

bool Rename(const char* from, const char* to) {
  return Call(&SystemCallTable::rename, from, to) == 0;
}

bool Unlink(const char* path) { return Call(&SystemCallTable::unlink, path) == 0; }

void Sleep(uint32_t milliseconds) {
  timespec delay{static_cast<time_t>(milliseconds / 1000),
                 static_cast<long>(milliseconds % 1000) * 1000000L};
  while (SystemCalls().nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

bool LockExclusively(int fd) {
  LockWait wait;
  for (;;) {
    if (Call(&SystemCallTable::flock, fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return false;
    if (!wait.Next()) {
      errno = EWOULDBLOCK;
      return false;
    }
  }
}

bool LockRecordsExclusively(int fd) {
  // The whole file, however long it grows.
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  LockWait wait;
  for (;;) {
    if (Call(&SystemCallTable::fcntl, fd, F_OFD_SETLK, &whole) == 0) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    if (!wait.Next()) {
      errno = EWOULDBLOCK;
      return false;
    }
  }
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = other.Release();
  }
  return *this;
}

void UniqueFd::Reset() {
  if (fd_ < 0) return;
  const int error = errno;
  CloseDescriptor(Release());
  errno = error;
}

bool UniqueFd::Close() {
  if (fd_ < 0) return true;
  return CloseDescriptor(Release());
}

}  // namespace posix
}  // namespace platform
}  // namespace kavri

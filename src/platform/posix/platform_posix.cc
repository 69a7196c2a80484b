// The platform layer on POSIX systems: what Win32 gives the module, made from
// pthreads, unistd and /proc. Every system call goes through the table of
// system_calls.h.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <type_traits>

#include "platform/platform.h"
#include "platform/posix/file_io.h"
#include "platform/posix/ini_reader.h"
#include "platform/posix/ini_writer.h"
#include "platform/posix/native_path.h"
#include "platform/posix/system_calls.h"

namespace kavri {
namespace platform {

static_assert(sizeof(pthread_mutex_t) <= sizeof(LockStorage), "mutex does not fit LockStorage");
static_assert(alignof(pthread_mutex_t) <= alignof(LockStorage), "mutex alignment");

using posix::SystemCalls;

namespace {

pthread_mutex_t* AsMutex(LockStorage* lock) {
  return reinterpret_cast<pthread_mutex_t*>(lock->bytes);
}

// strerror_r is the XSI one or the GNU one, depending on the C library.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* ErrorText(const char* text, const char*) { return text; }

}  // namespace

void InitializeLock(LockStorage* lock) {
  // A critical section may be entered again by the thread that holds it.
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (lock->bytes) pthread_mutex_t, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void EnterLock(LockStorage* lock) { pthread_mutex_lock(AsMutex(lock)); }

void LeaveLock(LockStorage* lock) { pthread_mutex_unlock(AsMutex(lock)); }

void DeleteLock(LockStorage* lock) { pthread_mutex_destroy(AsMutex(lock)); }

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

bool HasSystemRoot(const char* name) { return name != nullptr && name[0] == '/'; }

void WriteDebugText(const char* text) {
  // One write, so that lines of several threads do not interleave.
  posix::ErrnoKeeper keep;
  posix::WriteAll(STDERR_FILENO, text, strlen(text));
}

int32_t LastSystemError() { return errno; }

void SetLastSystemError(int32_t error) { errno = error; }

void DescribeSystemError(int32_t error, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return;
  char text[256] = {};
  const char* described = ErrorText(strerror_r(error, text, sizeof text), text);
  snprintf(buffer, size, "%s", described != nullptr ? described : "unknown error");
}

bool PathExists(const char* path) {
  NativePath native;
  if (!native.Assign(path)) return false;
  return posix::Call(&posix::SystemCallTable::access, native.c_str(), F_OK) == 0;
}

bool IsDebuggerAttached() {
  posix::UniqueFd status(posix::OpenDescriptor("/proc/self/status", O_RDONLY));
  if (!status.IsValid()) return false;
  char text[4096];
  size_t got = 0;
  if (!posix::ReadAt(status.Get(), 0, text, sizeof text - 1, &got)) return false;
  text[got] = '\0';
  const char* tracer = strstr(text, "TracerPid:");
  return tracer != nullptr && strtol(tracer + 10, nullptr, 10) != 0;
}

void BreakIfDebuggerAttached() {
  if (IsDebuggerAttached()) raise(SIGTRAP);
}

File OpenExclusive(const char* path, OpenFailure* why, uint64_t* length) {
  OpenFailure failure = OpenFailure::kOther;
  posix::UniqueFd file;
  NativePath native;
  if (!native.Assign(path)) {
    errno = ENOENT;
  } else {
    // Never through a symbolic link (a link could aim the writes at any file
    // of the user's), and without waiting for a FIFO's other end.
    file = posix::UniqueFd(
        posix::OpenDescriptor(native.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!file.IsValid() && errno == ENOENT) failure = OpenFailure::kMissingDirectory;
  }
  if (file.IsValid()) {
    struct stat status;
    if (posix::Call(&posix::SystemCallTable::fstat, file.Get(), &status) != 0) {
      file.Reset();
    } else if (!S_ISREG(status.st_mode)) {
      file.Reset();
      errno = EINVAL;
    } else if (posix::Call(&posix::SystemCallTable::flock, file.Get(), LOCK_EX | LOCK_NB) != 0) {
      // The lock belongs to this open file description, so a second open in
      // this process is refused too, as a sharing violation is on Windows.
      if (errno == EWOULDBLOCK) failure = OpenFailure::kHeldElsewhere;
      file.Reset();
    } else {
      failure = OpenFailure::kNone;
      if (length != nullptr) *length = static_cast<uint64_t>(status.st_size);
    }
  }
  if (why != nullptr) *why = failure;
  return file.IsValid() ? File(static_cast<FileHandle>(file.Release())) : File();
}

bool ReadFileAt(FileHandle file, uint64_t offset, void* buffer, uint32_t count, uint32_t* read) {
  size_t got = 0;
  bool done =
      posix::ReadAt(static_cast<int>(file), static_cast<off_t>(offset), buffer, count, &got);
  *read = static_cast<uint32_t>(got);
  return done;
}

bool WriteFileAt(FileHandle file, uint64_t offset, const void* buffer, uint32_t count) {
  return posix::WriteAllAt(static_cast<int>(file), static_cast<off_t>(offset), buffer, count);
}

bool GetFileLength(FileHandle file, uint64_t* length) {
  struct stat status;
  if (posix::Call(&posix::SystemCallTable::fstat, static_cast<int>(file), &status) != 0)
    return false;
  *length = static_cast<uint64_t>(status.st_size);
  return true;
}

bool SetFileLength(FileHandle file, uint64_t length) {
  return posix::Call(&posix::SystemCallTable::ftruncate, static_cast<int>(file),
                     static_cast<off_t>(length)) == 0;
}

bool FlushFile(FileHandle file) { return posix::SyncData(static_cast<int>(file)); }

bool FlushDirectory(const char* path) {
  NativePath native;
  if (!native.Assign(path)) {
    errno = ENOENT;
    return false;
  }
  return posix::SyncDirectory(native.c_str());
}

bool CloseFile(FileHandle file) { return posix::CloseDescriptor(static_cast<int>(file)); }

MakeDirectoryResult MakeDirectory(const char* path) {
  NativePath native;
  if (!native.Assign(path)) {
    errno = ENOENT;
    return MakeDirectoryResult::kFailed;
  }
  if (posix::Call(&posix::SystemCallTable::mkdir, native.c_str(), 0700) != 0) {
    return errno == EEXIST ? MakeDirectoryResult::kExists : MakeDirectoryResult::kFailed;
  }
  // The new entry is in the parent's data: flushed, or a power cut may
  // take the directory, and whatever is written into it, away again.
  char parent[NativePath::kCapacity];
  const char* slash = strrchr(native.c_str(), '/');
  size_t length = slash == nullptr ? 0 : static_cast<size_t>(slash - native.c_str());
  if (slash == nullptr) {
    memcpy(parent, ".", 2);
  } else {
    if (length == 0) length = 1;  // the root
    memcpy(parent, native.c_str(), length);
    parent[length] = '\0';
  }
  return posix::SyncDirectory(parent) ? MakeDirectoryResult::kCreated
                                      : MakeDirectoryResult::kFailed;
}

DirectoryState CheckDirectory(const char* path) {
  NativePath native;
  struct stat status;
  if (!native.Assign(path)) {
    errno = ENOENT;
    return DirectoryState::kRefused;
  }
  if (posix::Call(&posix::SystemCallTable::lstat, native.c_str(), &status) != 0) {
    return errno == ENOENT ? DirectoryState::kMissing : DirectoryState::kRefused;
  }
  if (S_ISDIR(status.st_mode)) return DirectoryState::kPlain;
  errno = S_ISLNK(status.st_mode) ? ELOOP : ENOTDIR;
  return DirectoryState::kRefused;
}

DirectoryState OpenDirectory(const char* path, DirectoryHandle* directory) {
  directory->handle = -1;
  directory->path = path;
  NativePath native;
  if (!native.Assign(path)) {
    errno = ENOENT;
    return DirectoryState::kRefused;
  }
  // O_PATH: only a place to start from, which needs no right to read it.
  int fd = posix::OpenDescriptor(native.c_str(), O_PATH | O_DIRECTORY);
  if (fd < 0) return errno == ENOENT ? DirectoryState::kMissing : DirectoryState::kRefused;
  directory->handle = fd;
  return DirectoryState::kPlain;
}

void CloseDirectory(DirectoryHandle* directory) {
  if (directory->handle < 0) return;
  posix::ErrnoKeeper keep;
  posix::CloseDescriptor(static_cast<int>(directory->handle));
  directory->handle = -1;
}

ProfileRead ReadProfileValuesBelow(const DirectoryHandle& directory, const char* relative,
                                   const char* section, ProfileRequest* requests, uint32_t count) {
  NativePath native;
  return ini::ReadValuesBelow(static_cast<int>(directory.handle),
                              native.Assign(relative) ? native.c_str() : nullptr, section, requests,
                              count);
}

LockResult LockInstallation(const char* accountFile, InstallationLock* lock) {
  NativePath native;
  if (!native.Assign(accountFile)) {
    errno = ENOENT;
    return LockResult::kFailed;
  }
  for (;;) {
    // The account file, as a pass opens it (created when missing, never
    // through a link): no right on the host directory beyond entering it
    // is needed, as for the passes themselves.
    posix::UniqueFd file(
        posix::OpenDescriptor(native.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!file.IsValid()) return errno == ENOENT ? LockResult::kNoDirectory : LockResult::kFailed;
    if (!posix::LockRecordsExclusively(file.Get())) return LockResult::kFailed;
    struct stat status;
    if (!posix::StatusOf(file.Get(), &status)) return LockResult::kFailed;
    if (!S_ISREG(status.st_mode)) {
      errno = EINVAL;
      return LockResult::kFailed;
    }
    // A file that was replaced (renamed over) while this process waited is
    // no longer the installation's: its lock keeps no one out. Take the
    // lock again on the file that stands there now.
    if (status.st_nlink == 0) continue;
    lock->handle_ = file.Release();
    return LockResult::kLocked;
  }
}

void UnlockInstallation(InstallationLock* lock) {
  if (!lock->IsHeld()) return;
  posix::ErrnoKeeper keep;
  posix::CloseDescriptor(static_cast<int>(lock->handle_));  // and so unlocks
  lock->handle_ = -1;
}

uint32_t ReadProfileString(const char* section, const char* key, const char* defaultValue,
                           char* buffer, uint32_t size, const char* path) {
  NativePath native;
  native.Assign(path);
  return ini::GetPrivateProfileString(section, key, defaultValue, buffer, size, native.c_str());
}

uint32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue,
                        const char* path) {
  NativePath native;
  native.Assign(path);
  return ini::GetPrivateProfileInt(section, key, defaultValue, native.c_str());
}

ProfileRead ReadProfileValues(const char* section, ProfileRequest* requests, uint32_t count,
                              const char* path) {
  NativePath native;
  native.Assign(path);
  return ini::ReadValues(section, requests, count, native.c_str(), true);
}

bool WriteProfileValues(const char* section, const ProfileChange* changes, uint32_t count,
                        const char* path) {
  NativePath native;
  if (!native.Assign(path)) {
    errno = ENOENT;
    return false;
  }
  return ini::WriteValues(section, changes, count, native.c_str(), false);
}

bool WriteNewProfileValues(const char* section, const ProfileChange* changes, uint32_t count,
                           const char* path) {
  NativePath native;
  if (!native.Assign(path)) {
    errno = ENOENT;
    return false;
  }
  return ini::WriteValues(section, changes, count, native.c_str(), true);
}

bool WriteProfileValue(const char* section, const char* key, const char* value, const char* path) {
  NativePath native;
  if (!native.Assign(path)) {
    errno = ENOENT;
    return false;
  }
  return ini::WritePrivateProfileString(section, key, value, native.c_str());
}

bool ReplacementPathOf(const char* path, char* buffer, uint32_t size) {
  NativePath native;
  if (!native.Assign(path)) {
    errno = ENOENT;
    return false;
  }
  return ini::ReplacementPath(native.c_str(), buffer, size);
}

bool RemoveWriteLeftover(const char* path) {
  NativePath native;
  if (!native.Assign(path)) {
    errno = ENOENT;
    return false;
  }
  return ini::RemoveLeftover(native.c_str());
}

LocalTime CurrentLocalTime() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  localtime_r(&now.tv_sec, &local);
  return LocalTime{local.tm_year + 1900,
                   local.tm_mon + 1,
                   local.tm_mday,
                   local.tm_hour,
                   local.tm_min,
                   local.tm_sec,
                   static_cast<int>(now.tv_nsec / 1000000)};
}

int64_t CurrentUnixTime() { return static_cast<int64_t>(SystemCalls().time(nullptr)); }

void SleepMilliseconds(uint32_t milliseconds) { posix::Sleep(milliseconds); }

}  // namespace platform
}  // namespace kavri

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
  posix::WriteAll(STDERR_FILENO, text, strlen(text));
}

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

File OpenExclusive(const char* path, Status* status, OpenFailure* why, uint64_t* length) {
  OpenFailure failure = OpenFailure::kOther;
  posix::UniqueFd file;
  NativePath native;
  if (!native.Assign(path)) {
    *status = Status::Failure("open", ENOENT);
  } else {
    // Never through a symbolic link (a link could aim the writes at any file
    // of the user's), and without waiting for a FIFO's other end.
    file = posix::UniqueFd(
        posix::OpenDescriptor(native.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!file.IsValid()) {
      *status = posix::ErrnoStatus("open");
      if (status->Code() == ENOENT) failure = OpenFailure::kMissingDirectory;
    }
  }
  if (file.IsValid()) {
    struct stat fileStatus;
    if (posix::Call(&posix::SystemCallTable::fstat, file.Get(), &fileStatus) != 0) {
      *status = posix::ErrnoStatus("fstat");
      file.Reset();
    } else if (!S_ISREG(fileStatus.st_mode)) {
      *status = Status::Failure("fstat", EINVAL);
      file.Reset();
    } else if (posix::Call(&posix::SystemCallTable::flock, file.Get(), LOCK_EX | LOCK_NB) != 0) {
      *status = posix::ErrnoStatus("flock");
      // The lock belongs to this open file description, so a second open in
      // this process is refused too, as a sharing violation is on Windows.
      if (status->Code() == EWOULDBLOCK) failure = OpenFailure::kHeldElsewhere;
      file.Reset();
    } else {
      *status = Status();
      failure = OpenFailure::kNone;
      if (length != nullptr) *length = static_cast<uint64_t>(fileStatus.st_size);
    }
  }
  if (why != nullptr) *why = failure;
  return file.IsValid() ? File(static_cast<FileHandle>(file.Release())) : File();
}

Status ReadFileAt(FileHandle file, uint64_t offset, void* buffer, uint32_t count, uint32_t* read) {
  size_t got = 0;
  const bool done =
      posix::ReadAt(static_cast<int>(file), static_cast<off_t>(offset), buffer, count, &got);
  *read = static_cast<uint32_t>(got);
  return done ? Status() : posix::ErrnoStatus("pread");
}

Status WriteFileAt(FileHandle file, uint64_t offset, const void* buffer, uint32_t count) {
  return posix::WriteAllAt(static_cast<int>(file), static_cast<off_t>(offset), buffer, count)
             ? Status()
             : posix::ErrnoStatus("pwrite");
}

Status GetFileLength(FileHandle file, uint64_t* length) {
  struct stat status;
  if (posix::Call(&posix::SystemCallTable::fstat, static_cast<int>(file), &status) != 0) {
    return posix::ErrnoStatus("fstat");
  }
  *length = static_cast<uint64_t>(status.st_size);
  return Status();
}

Status SetFileLength(FileHandle file, uint64_t length) {
  return posix::Call(&posix::SystemCallTable::ftruncate, static_cast<int>(file),
                     static_cast<off_t>(length)) == 0
             ? Status()
             : posix::ErrnoStatus("ftruncate");
}

Status FlushFile(FileHandle file) {
  return posix::SyncData(static_cast<int>(file)) ? Status() : posix::ErrnoStatus("fdatasync");
}

Status FlushDirectory(const char* path) {
  NativePath native;
  if (!native.Assign(path)) return Status::Failure("fsync", ENOENT);
  return posix::SyncDirectory(native.c_str()) ? Status() : posix::ErrnoStatus("fsync");
}

Status CloseFile(FileHandle file) {
  return posix::CloseDescriptor(static_cast<int>(file)) ? Status() : posix::ErrnoStatus("close");
}

MakeDirectoryResult MakeDirectory(const char* path, Status* status) {
  NativePath native;
  if (!native.Assign(path)) {
    *status = Status::Failure("mkdir", ENOENT);
    return MakeDirectoryResult::kFailed;
  }
  if (posix::Call(&posix::SystemCallTable::mkdir, native.c_str(), 0700) != 0) {
    *status = posix::ErrnoStatus("mkdir");
    return status->Code() == EEXIST ? MakeDirectoryResult::kExists : MakeDirectoryResult::kFailed;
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
  if (!posix::SyncDirectory(parent)) {
    *status = posix::ErrnoStatus("fsync");
    return MakeDirectoryResult::kFailed;
  }
  return MakeDirectoryResult::kCreated;
}

DirectoryState CheckDirectory(const char* path, Status* status) {
  NativePath native;
  struct stat found;
  if (!native.Assign(path)) {
    *status = Status::Failure("lstat", ENOENT);
    return DirectoryState::kRefused;
  }
  if (posix::Call(&posix::SystemCallTable::lstat, native.c_str(), &found) != 0) {
    *status = posix::ErrnoStatus("lstat");
    return status->Code() == ENOENT ? DirectoryState::kMissing : DirectoryState::kRefused;
  }
  if (S_ISDIR(found.st_mode)) return DirectoryState::kPlain;
  *status = Status::Failure("lstat", S_ISLNK(found.st_mode) ? ELOOP : ENOTDIR);
  return DirectoryState::kRefused;
}

DirectoryState OpenDirectory(const char* path, DirectoryHandle* directory, Status* status) {
  directory->handle = -1;
  directory->path = path;
  NativePath native;
  if (!native.Assign(path)) {
    *status = Status::Failure("open", ENOENT);
    return DirectoryState::kRefused;
  }
  // O_PATH: only a place to start from, which needs no right to read it.
  int fd = posix::OpenDescriptor(native.c_str(), O_PATH | O_DIRECTORY);
  if (fd < 0) {
    *status = posix::ErrnoStatus("open");
    return status->Code() == ENOENT ? DirectoryState::kMissing : DirectoryState::kRefused;
  }
  directory->handle = fd;
  return DirectoryState::kPlain;
}

void CloseDirectory(DirectoryHandle* directory) {
  if (directory->handle < 0) return;
  posix::CloseDescriptor(static_cast<int>(directory->handle));
  directory->handle = -1;
}

ProfileRead ReadProfileValuesBelow(const DirectoryHandle& directory, const char* relative,
                                   const char* section, ProfileRequest* requests, uint32_t count,
                                   Status* status) {
  NativePath native;
  return ini::ReadValuesBelow(static_cast<int>(directory.handle),
                              native.Assign(relative) ? native.c_str() : nullptr, section, requests,
                              count, status);
}

LockResult LockInstallation(const char* accountFile, InstallationLock* lock, Status* status) {
  NativePath native;
  if (!native.Assign(accountFile)) {
    *status = Status::Failure("open", ENOENT);
    return LockResult::kFailed;
  }
  for (;;) {
    // The account file, as a pass opens it (created when missing, never
    // through a link): no right on the host directory beyond entering it
    // is needed, as for the passes themselves.
    posix::UniqueFd file(
        posix::OpenDescriptor(native.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!file.IsValid()) {
      *status = posix::ErrnoStatus("open");
      return status->Code() == ENOENT ? LockResult::kNoDirectory : LockResult::kFailed;
    }
    if (!posix::LockRecordsExclusively(file.Get())) {
      *status = posix::ErrnoStatus("fcntl");
      return LockResult::kFailed;
    }
    struct stat found;
    if (!posix::StatusOf(file.Get(), &found)) {
      *status = posix::ErrnoStatus("fstat");
      return LockResult::kFailed;
    }
    if (!S_ISREG(found.st_mode)) {
      *status = Status::Failure("fstat", EINVAL);
      return LockResult::kFailed;
    }
    // A file that was replaced (renamed over) while this process waited is
    // no longer the installation's: its lock keeps no one out. Take the
    // lock again on the file that stands there now.
    if (found.st_nlink == 0) continue;
    lock->handle_ = file.Release();
    return LockResult::kLocked;
  }
}

void UnlockInstallation(InstallationLock* lock) {
  if (!lock->IsHeld()) return;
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
                              const char* path, Status* status) {
  NativePath native;
  native.Assign(path);
  return ini::ReadValues(section, requests, count, native.c_str(), true, status);
}

Status WriteProfileValues(const char* section, const ProfileChange* changes, uint32_t count,
                          const char* path) {
  NativePath native;
  if (!native.Assign(path)) return Status::Failure("open", ENOENT);
  return ini::WriteValues(section, changes, count, native.c_str(), false);
}

Status WriteNewProfileValues(const char* section, const ProfileChange* changes, uint32_t count,
                             const char* path) {
  NativePath native;
  if (!native.Assign(path)) return Status::Failure("open", ENOENT);
  return ini::WriteValues(section, changes, count, native.c_str(), true);
}

Status WriteProfileValue(const char* section, const char* key, const char* value,
                         const char* path) {
  NativePath native;
  if (!native.Assign(path)) return Status::Failure("open", ENOENT);
  return ini::WritePrivateProfileString(section, key, value, native.c_str());
}

bool ReplacementPathOf(const char* path, char* buffer, uint32_t size) {
  NativePath native;
  if (!native.Assign(path)) return false;
  return ini::ReplacementPath(native.c_str(), buffer, size);
}

Status RemoveWriteLeftover(const char* path) {
  NativePath native;
  if (!native.Assign(path)) return Status::Failure("unlink", ENOENT);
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

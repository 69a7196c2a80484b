// The platform layer on POSIX systems: what Win32 gives the module, made from
// pthreads, unistd and /proc.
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

#include "platform/platform.h"
#include "platform/posix/ini_file.h"
#include "platform/posix/native_path.h"

namespace kavri {
namespace platform {

static_assert(sizeof(pthread_mutex_t) <= sizeof(LockStorage), "mutex does not fit LockStorage");
static_assert(alignof(pthread_mutex_t) <= alignof(LockStorage), "mutex alignment");

namespace {
pthread_mutex_t* AsMutex(LockStorage* lock) {
  return reinterpret_cast<pthread_mutex_t*>(lock->bytes);
}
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
  size_t length = strlen(text);
  const char* next = text;
  while (length > 0) {
    ssize_t written = write(STDERR_FILENO, next, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    next += written;
    length -= static_cast<size_t>(written);
  }
}

bool PathExists(const char* path) {
  NativePath native;
  if (!native.Assign(path)) return false;
  return access(native.c_str(), F_OK) == 0;
}

bool IsDebuggerAttached() {
  FILE* status = fopen("/proc/self/status", "re");
  if (status == nullptr) return false;
  char line[256];
  bool attached = false;
  while (fgets(line, sizeof line, status) != nullptr) {
    if (strncmp(line, "TracerPid:", 10) == 0) {
      attached = strtol(line + 10, nullptr, 10) != 0;
      break;
    }
  }
  fclose(status);
  return attached;
}

void BreakIfDebuggerAttached() {
  if (IsDebuggerAttached()) raise(SIGTRAP);
}

FileHandle OpenExclusive(const char* path, OpenFailure* why) {
  OpenFailure failure = OpenFailure::kOther;
  int fd = -1;
  NativePath native;
  if (native.Assign(path)) {
    do {
      fd = open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd >= 0) {
    // The lock belongs to this open file description, so a second open in
    // this process is refused too, as a sharing violation is on Windows.
    int locked;
    do {
      locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
      failure = OpenFailure::kNone;
    } else {
      failure = errno == EWOULDBLOCK ? OpenFailure::kHeldElsewhere : OpenFailure::kOther;
      close(fd);
      fd = -1;
    }
  }
  if (why != nullptr) *why = failure;
  return fd < 0 ? kInvalidFileHandle : static_cast<FileHandle>(fd);
}

uint32_t ReadFromFile(FileHandle file, void* buffer, uint32_t count) {
  uint32_t total = 0;
  char* next = static_cast<char*>(buffer);
  while (total < count) {
    ssize_t got = read(static_cast<int>(file), next + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<uint32_t>(got);
  }
  return total;
}

uint32_t WriteToFile(FileHandle file, const void* buffer, uint32_t count) {
  uint32_t total = 0;
  const char* next = static_cast<const char*>(buffer);
  while (total < count) {
    ssize_t written = write(static_cast<int>(file), next + total, count - total);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    total += static_cast<uint32_t>(written);
  }
  return total;
}

bool SeekFile(FileHandle file, int32_t distance, SeekOrigin origin) {
  int whence = origin == SeekOrigin::kEnd ? SEEK_END : SEEK_CUR;
  return lseek(static_cast<int>(file), distance, whence) >= 0;
}

void CloseFile(FileHandle file) { close(static_cast<int>(file)); }

bool MakeDirectory(const char* path) {
  NativePath native;
  return native.Assign(path) && mkdir(native.c_str(), 0700) == 0;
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

bool WriteProfileValue(const char* section, const char* key, const char* value, const char* path) {
  NativePath native;
  if (!native.Assign(path)) return false;
  return ini::WritePrivateProfileString(section, key, value, native.c_str());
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

void SleepMilliseconds(uint32_t milliseconds) {
  timespec delay{static_cast<time_t>(milliseconds / 1000),
                 static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
}  // namespace kavri

// The platform layer on POSIX systems: what Win32 gives the module, made from
// pthreads, unistd and /proc.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/platform.h"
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

}  // namespace platform
}  // namespace kavri

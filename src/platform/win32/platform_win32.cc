// The platform layer on Windows: thin calls of the Win32 functions.
#include <io.h>
#include <windows.h>

#include "platform/platform.h"

namespace kavri {
namespace platform {

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(LockStorage), "CRITICAL_SECTION does not fit");
static_assert(alignof(CRITICAL_SECTION) <= alignof(LockStorage), "CRITICAL_SECTION alignment");

namespace {
CRITICAL_SECTION* AsCriticalSection(LockStorage* lock) {
  return reinterpret_cast<CRITICAL_SECTION*>(lock->bytes);
}
}  // namespace

void InitializeLock(LockStorage* lock) { InitializeCriticalSection(AsCriticalSection(lock)); }

void EnterLock(LockStorage* lock) { EnterCriticalSection(AsCriticalSection(lock)); }

void LeaveLock(LockStorage* lock) { LeaveCriticalSection(AsCriticalSection(lock)); }

void DeleteLock(LockStorage* lock) { DeleteCriticalSection(AsCriticalSection(lock)); }

bool IsPathSeparator(char c) { return c == '\\'; }

void WriteDebugText(const char* text) { OutputDebugStringA(text); }

bool PathExists(const char* path) {
  return path != nullptr && path[0] != '\0' && _access(path, 0) == 0;
}

bool IsDebuggerAttached() { return IsDebuggerPresent() != FALSE; }

void BreakIfDebuggerAttached() {
  if (IsDebuggerPresent()) DebugBreak();
}

}  // namespace platform
}  // namespace kavri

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

bool HasSystemRoot(const char*) { return false; }

void WriteDebugText(const char* text) { OutputDebugStringA(text); }

bool PathExists(const char* path) {
  return path != nullptr && path[0] != '\0' && _access(path, 0) == 0;
}

bool IsDebuggerAttached() { return IsDebuggerPresent() != FALSE; }

void BreakIfDebuggerAttached() {
  if (IsDebuggerPresent()) DebugBreak();
}

FileHandle OpenExclusive(const char* path, OpenFailure* why) {
  HANDLE file = INVALID_HANDLE_VALUE;
  if (path != nullptr && path[0] != '\0') {
    file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (why != nullptr) {
    if (file != INVALID_HANDLE_VALUE) {
      *why = OpenFailure::kNone;
    } else {
      DWORD error = path != nullptr && path[0] != '\0' ? GetLastError() : ERROR_INVALID_NAME;
      *why = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION
                 ? OpenFailure::kHeldElsewhere
                 : OpenFailure::kOther;
    }
  }
  return file == INVALID_HANDLE_VALUE ? kInvalidFileHandle : reinterpret_cast<FileHandle>(file);
}

uint32_t ReadFromFile(FileHandle file, void* buffer, uint32_t count) {
  DWORD read = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(file), buffer, count, &read, nullptr)) return 0;
  return read;
}

uint32_t WriteToFile(FileHandle file, const void* buffer, uint32_t count) {
  DWORD written = 0;
  if (!::WriteFile(reinterpret_cast<HANDLE>(file), buffer, count, &written, nullptr)) return 0;
  return written;
}

bool SeekFile(FileHandle file, int32_t distance, SeekOrigin origin) {
  DWORD method = origin == SeekOrigin::kEnd ? FILE_END : FILE_CURRENT;
  return SetFilePointer(reinterpret_cast<HANDLE>(file), distance, nullptr, method) !=
         INVALID_SET_FILE_POINTER;
}

void CloseFile(FileHandle file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }

bool MakeDirectory(const char* path) {
  return path != nullptr && path[0] != '\0' && CreateDirectoryA(path, nullptr) != FALSE;
}

uint32_t ReadProfileString(const char* section, const char* key, const char* defaultValue,
                           char* buffer, uint32_t size, const char* path) {
  return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, path);
}

uint32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue,
                        const char* path) {
  return GetPrivateProfileIntA(section, key, defaultValue, path);
}

bool WriteProfileValue(const char* section, const char* key, const char* value, const char* path) {
  return WritePrivateProfileStringA(section, key, value, path) != FALSE;
}

LocalTime CurrentLocalTime() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return LocalTime{now.wYear,   now.wMonth,  now.wDay,         now.wHour,
                   now.wMinute, now.wSecond, now.wMilliseconds};
}

void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace platform
}  // namespace kavri

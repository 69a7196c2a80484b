#include "platform/win32/file_io_win32.h"

#include <cstring>

#include "platform/win32/system_calls_win32.h"

namespace kavri {
namespace platform {
namespace win32 {

namespace {

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// FNV-1a (64 bits) of the path in upper case, without trailing separators:
// the system takes names in either case.
uint64_t HashOfPath(const char* path) {
  size_t length = strlen(path);
  while (length > 1 && (path[length - 1] == '\\' || path[length - 1] == '/')) --length;
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
    hash = (hash ^ c) * 1099511628211ull;
  }
  return hash;
}

}  // namespace

bool ReadAt(HANDLE file, uint64_t offset, void* buffer, DWORD count, DWORD* got) {
  *got = 0;
  while (*got < count) {
    OVERLAPPED at = At(offset + *got);
    DWORD part = 0;
    if (!SystemCalls().ReadFile(file, static_cast<char*>(buffer) + *got, count - *got, &part,
                                &at)) {
      // A synchronous handle reports a read from the end of the file so.
      return GetLastError() == ERROR_HANDLE_EOF;
    }
    if (part == 0) break;
    *got += part;
  }
  return true;
}

bool WriteAllAt(HANDLE file, uint64_t offset, const void* data, DWORD count) {
  for (DWORD done = 0; done < count;) {
    OVERLAPPED at = At(offset + done);
    DWORD part = 0;
    if (!SystemCalls().WriteFile(file, static_cast<const char*>(data) + done, count - done, &part,
                                 &at)) {
      return false;
    }
    if (part == 0) {
      // Nothing written and no error: trying again would loop for ever. A
      // full disk is what stops a write so.
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    done += part;
  }
  return true;
}

bool GetFullPath(const char* path, char (&full)[MAX_PATH]) {
  if (path == nullptr || path[0] == '\0') {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  DWORD length = GetFullPathNameA(path, MAX_PATH, full, nullptr);
  if (length >= MAX_PATH) SetLastError(ERROR_FILENAME_EXCED_RANGE);
  return length != 0 && length < MAX_PATH;
}

HANDLE LockPath(const char* kind, const char* fullPath) {
  static const char kPrefix[] = "kavri-storage-";
  constexpr size_t kHexDigits = 16;
  char name[64];
  size_t kindLength = strlen(kind);
  if (sizeof kPrefix + kindLength + 1 + kHexDigits > sizeof name) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  memcpy(name, kPrefix, sizeof kPrefix - 1);
  char* at = name + sizeof kPrefix - 1;
  memcpy(at, kind, kindLength);
  at += kindLength;
  *at++ = '-';
  uint64_t hash = HashOfPath(fullPath);
  for (size_t i = 0; i < kHexDigits; ++i) {
    at[i] = "0123456789abcdef"[(hash >> (4 * (kHexDigits - 1 - i))) & 0xF];
  }
  at[kHexDigits] = '\0';

  SystemCallTable& calls = SystemCalls();
  HANDLE mutex = calls.CreateMutexA(nullptr, FALSE, name);
  if (mutex == nullptr) return nullptr;
  DWORD waited = calls.WaitForSingleObject(mutex, kLockWaitMilliseconds);
  // An owner that ended while it held the mutex (a killed process) left it
  // abandoned, and so to us: a dead writer must not keep every other out.
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return mutex;
  if (waited == WAIT_TIMEOUT) SetLastError(ERROR_TIMEOUT);
  LastErrorKeeper keep;
  calls.CloseHandle(mutex);
  return nullptr;
}

bool UnlockPath(HANDLE mutex) {
  bool released = SystemCalls().ReleaseMutex(mutex) != FALSE;
  LastErrorKeeper keep;
  SystemCalls().CloseHandle(mutex);
  return released;
}

}  // namespace win32
}  // namespace platform
}  // namespace kavri

// Profile (INI) files on Windows: the Win32 profile functions, so that the
// file's format and every answer stay those of Windows. A write edits a copy
// of the file and puts it in place of the file whole. Alone, the profile
// functions rewrite the file in place: a writer killed on the way, or a full
// disk, left it cut, and writers in several processes lost each other's keys.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/win32/file_io_win32.h"
#include "platform/win32/system_calls_win32.h"

namespace kavri {
namespace platform {

using win32::LastErrorKeeper;
using win32::SystemCalls;

namespace {

// The default of a read that tells a missing key: no value can hold a line
// feed.
constexpr char kMissingMark[] = "\n";

// The name of the copy beside the file. One name per file, since its
// writers take turns: what a killed writer left is replaced by the next.
constexpr char kCopySuffix[] = ".kavri-new";

// The profile functions tell of a failure only through GetLastError(), set
// to ERROR_SUCCESS before the call. A missing file or directory leaves its
// error there, and a value cut to the buffer may leave ERROR_MORE_DATA; any
// other error means that the file is there but was not read.
bool ReadFailed() {
  switch (GetLastError()) {
    case ERROR_SUCCESS:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_MORE_DATA:
      return false;
    default:
      return true;
  }
}

bool HasLineBreak(const char* text) { return strpbrk(text, "\r\n") != nullptr; }

// Whether the key already reads as the value: then a write would change
// nothing that a reader sees, and costs only this read.
enum class Holds { kYes, kNo, kFailed };

Holds HoldsValue(const char* section, const char* key, const char* value, const char* path) {
  char stored[1024];
  const size_t length = strlen(value);
  // A value the buffer cannot hold whole is not compared.
  if (length + 2 > sizeof stored) return Holds::kNo;
  SetLastError(ERROR_SUCCESS);
  DWORD read = SystemCalls().GetPrivateProfileStringA(section, key, kMissingMark, stored,
                                                      sizeof stored, path);
  if (ReadFailed()) return Holds::kFailed;
  return read == length && memcmp(stored, value, length) == 0 ? Holds::kYes : Holds::kNo;
}

// Copies the file `from` into a new file `copy`, replacing what stands there.
bool CopyFileInto(HANDLE from, const char* copy) {
  win32::SystemCallTable& calls = SystemCalls();
  HANDLE to = calls.CreateFileA(copy, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (to == INVALID_HANDLE_VALUE) return false;
  char chunk[4096];
  bool copied = true;
  for (uint64_t offset = 0; copied;) {
    DWORD got = 0;
    copied = win32::ReadAt(from, offset, chunk, sizeof chunk, &got) &&
             win32::WriteAllAt(to, offset, chunk, got);
    if (got < sizeof chunk) break;
    offset += got;
  }
  if (!copied) {
    LastErrorKeeper keep;
    calls.CloseHandle(to);
    return false;
  }
  return calls.CloseHandle(to) != FALSE;
}

// Writes the new file's bytes to the disk before it takes the file's place,
// so that a crash leaves the old file or the new one.
bool FlushToDisk(const char* path) {
  win32::SystemCallTable& calls = SystemCalls();
  HANDLE file = calls.CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (!calls.FlushFileBuffers(file)) {
    LastErrorKeeper keep;
    calls.CloseHandle(file);
    return false;
  }
  return calls.CloseHandle(file) != FALSE;
}

// A reader that has the file open without sharing its deletion (the profile
// functions open it so) keeps it from being replaced for a moment.
bool MoveIntoPlace(const char* copy, const char* path) {
  constexpr DWORD kRetryMilliseconds = 1;
  win32::SystemCallTable& calls = SystemCalls();
  for (DWORD waited = 0;; waited += kRetryMilliseconds) {
    if (calls.MoveFileExA(copy, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
        waited >= win32::kLockWaitMilliseconds) {
      return false;
    }
    calls.Sleep(kRetryMilliseconds);
  }
}

// Sets the key in a copy of the file and puts the copy in place of the file.
// The caller holds the file's mutex.
bool WriteThroughCopy(const char* section, const char* key, const char* value, const char* path,
                      const char* copy) {
  win32::SystemCallTable& calls = SystemCalls();
  HANDLE old =
      calls.CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (old == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    // No file yet: what a killed writer left must not become it.
    if (!calls.DeleteFileA(copy) && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  } else {
    // Copied by hand, so that the copy gets a time of writing of its own:
    // Wine's profile functions keep what they read under the file's name,
    // and take it again while the file's time of writing is unchanged.
    bool copied = CopyFileInto(old, copy);
    LastErrorKeeper keep;
    calls.CloseHandle(old);  // only read: its close tells nothing
    if (!copied) return false;
  }
  return calls.WritePrivateProfileStringA(section, key, value, copy) && FlushToDisk(copy) &&
         MoveIntoPlace(copy, path);
}

}  // namespace

uint32_t ReadProfileString(const char* section, const char* key, const char* defaultValue,
                           char* buffer, uint32_t size, const char* path) {
  return SystemCalls().GetPrivateProfileStringA(section, key, defaultValue, buffer, size, path);
}

uint32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue,
                        const char* path) {
  return SystemCalls().GetPrivateProfileIntA(section, key, defaultValue, path);
}

ProfileRead ReadProfileValue(const char* section, const char* key, char* buffer, uint32_t size,
                             const char* path) {
  if (section == nullptr || key == nullptr || buffer == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ProfileRead::kFailed;
  }
  buffer[0] = '\0';
  if (path == nullptr || path[0] == '\0') {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return ProfileRead::kMissing;
  }
  // The mark needs room; a buffer of one character gets the empty text.
  char small[sizeof kMissingMark];
  char* read = size >= sizeof small ? buffer : small;
  DWORD room = size >= sizeof small ? size : sizeof small;
  SetLastError(ERROR_SUCCESS);
  DWORD count =
      SystemCalls().GetPrivateProfileStringA(section, key, kMissingMark, read, room, path);
  ProfileRead found = ProfileRead::kPresent;
  if (ReadFailed()) {
    found = ProfileRead::kFailed;
  } else if (count == sizeof kMissingMark - 1 && read[0] == kMissingMark[0]) {
    found = ProfileRead::kMissing;
  }
  if (found != ProfileRead::kPresent) buffer[0] = '\0';
  return found;
}

ProfileRead ReadProfileNumber(const char* section, const char* key, uint32_t* value,
                              const char* path) {
  if (section == nullptr || key == nullptr || value == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ProfileRead::kFailed;
  }
  if (path == nullptr || path[0] == '\0') {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return ProfileRead::kMissing;
  }
  // A missing key, or an empty value, gives the default: two different
  // defaults tell it from a number that is there.
  UINT numbers[2];
  for (INT defaultValue = 0; defaultValue < 2; ++defaultValue) {
    SetLastError(ERROR_SUCCESS);
    numbers[defaultValue] = SystemCalls().GetPrivateProfileIntA(section, key, defaultValue, path);
    if (ReadFailed()) return ProfileRead::kFailed;
  }
  if (numbers[0] != numbers[1]) return ProfileRead::kMissing;
  *value = numbers[0];
  return ProfileRead::kPresent;
}

bool WriteProfileValue(const char* section, const char* key, const char* value, const char* path) {
  if (section == nullptr || key == nullptr || value == nullptr ||
      // A line break would add a line, and with it a key or a section.
      HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  char full[MAX_PATH];
  if (!win32::GetFullPath(path, full)) return false;
  char copy[MAX_PATH + sizeof kCopySuffix];
  size_t length = strlen(full);
  memcpy(copy, full, length);
  memcpy(copy + length, kCopySuffix, sizeof kCopySuffix);

  // The file's writers take turns, in every process: each edits the file as
  // the one before left it.
  HANDLE mutex = win32::LockPath("ini", full);
  if (mutex == nullptr) return false;
  // Looked at under the lock: on Windows a reader's open of the file keeps
  // a writer from putting its copy in place.
  Holds holds = HoldsValue(section, key, value, full);
  if (holds != Holds::kNo) {
    LastErrorKeeper keep;
    win32::UnlockPath(mutex);
    return holds == Holds::kYes;
  }
  bool written = WriteThroughCopy(section, key, value, full, copy);
  LastErrorKeeper keep;
  if (!written) SystemCalls().DeleteFileA(copy);
  win32::UnlockPath(mutex);
  return written;
}

}  // namespace platform
}  // namespace kavri

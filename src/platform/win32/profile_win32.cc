// Profile (INI) files on Windows: the Win32 profile functions, so that the
// file's format and every answer stay those of Windows. A write edits a copy
// of the file and puts it in place of the file whole. Alone, the profile
// functions rewrite the file in place: a writer killed on the way, or a full
// disk, left it cut, and writers in several processes lost each other's keys.
#include <windows.h>

#include <cstring>

#include "platform/lock_wait.h"
#include "platform/platform.h"
#include "platform/win32/file_io_win32.h"
#include "platform/win32/system_calls_win32.h"

namespace kavri {
namespace platform {

using win32::LastErrorStatus;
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

// The value of a key, with the mark when it is missing: kFailed when the
// file is there but could not be read (`status` says why).
ProfileRead ReadStored(const char* section, const char* key, char* stored, DWORD size,
                       const char* path, DWORD* length, Status* status) {
  SetLastError(ERROR_SUCCESS);
  *length = SystemCalls().GetPrivateProfileStringA(section, key, kMissingMark, stored, size, path);
  if (ReadFailed()) {
    *status = LastErrorStatus("GetPrivateProfileStringA");
    return ProfileRead::kFailed;
  }
  if (*length == sizeof kMissingMark - 1 && stored[0] == kMissingMark[0]) {
    return ProfileRead::kMissing;
  }
  return ProfileRead::kPresent;
}

// The value that a change writes, or null when the key already reads as
// it: then a write would change nothing that a reader sees, and costs only
// this read. A failure when the file could not be read, or the change's
// resolver could not give a value.
Status PlanChange(const char* section, const ProfileChange& change, const char* path,
                  const char** value) {
  char stored[2048];
  DWORD length = 0;
  Status status;
  ProfileRead found =
      ReadStored(section, change.key, stored, sizeof stored, path, &length, &status);
  if (found == ProfileRead::kFailed) return status;
  if (change.resolve != nullptr) {
    return change.resolve(found == ProfileRead::kPresent ? stored : nullptr, value, change.context)
               ? Status()
               : Status::Failure("resolve the stored value", ERROR_INVALID_DATA);
  }
  *value = change.value;
  // A value the buffer cannot hold whole is not compared.
  const size_t wanted = strlen(change.value);
  if (found == ProfileRead::kPresent && wanted + 2 <= sizeof stored && length == wanted &&
      memcmp(stored, change.value, wanted) == 0) {
    *value = nullptr;
  }
  return Status();
}

// Copies the file `from` into a new file `copy`, replacing what stands there.
Status CopyFileInto(HANDLE from, const char* copy) {
  win32::UniqueHandle to(SystemCalls().CreateFileA(copy, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!to.IsValid()) return LastErrorStatus("CreateFileA");
  char chunk[4096];
  for (uint64_t offset = 0;;) {
    DWORD got = 0;
    Status copied = win32::ReadAt(from, offset, chunk, sizeof chunk, &got);
    if (copied.IsOk()) copied = win32::WriteAllAt(to.Get(), offset, chunk, got);
    if (!copied.IsOk()) return copied;
    if (got < sizeof chunk) break;
    offset += got;
  }
  return to.Close();
}

// Writes the new file's bytes to the disk before it takes the file's place,
// so that a crash leaves the old file or the new one.
Status FlushToDisk(const char* path) {
  win32::UniqueHandle file(SystemCalls().CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return LastErrorStatus("CreateFileA");
  if (!SystemCalls().FlushFileBuffers(file.Get())) return LastErrorStatus("FlushFileBuffers");
  return file.Close();
}

// A reader that has the file open without sharing its deletion (the profile
// functions open it so) keeps it from being replaced for a moment.
Status MoveIntoPlace(const char* copy, const char* path) {
  LockWait wait;
  for (;;) {
    if (SystemCalls().MoveFileExA(copy, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return Status();
    }
    const Status moved = LastErrorStatus("MoveFileExA");
    if ((moved.Code() != ERROR_ACCESS_DENIED && moved.Code() != ERROR_SHARING_VIOLATION) ||
        !wait.Next()) {
      return moved;
    }
  }
}

// Sets the keys in a copy of the file and puts the copy in place of the
// file. The caller holds the file's mutex. A change whose value is null is
// not made.
Status WriteThroughCopy(const char* section, const ProfileChange* changes, const char** values,
                        uint32_t count, const char* path, const char* copy) {
  win32::SystemCallTable& calls = SystemCalls();
  win32::UniqueHandle old(
      calls.CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!old.IsValid()) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return LastErrorStatus("CreateFileA");
    // No file yet: what a killed writer left must not become it.
    if (!calls.DeleteFileA(copy) && GetLastError() != ERROR_FILE_NOT_FOUND) {
      return LastErrorStatus("DeleteFileA");
    }
  } else {
    // Copied by hand, so that the copy gets a time of writing of its own:
    // Wine's profile functions keep what they read under the file's name,
    // and take it again while the file's time of writing is unchanged.
    const Status copied = CopyFileInto(old.Get(), copy);
    old = win32::UniqueHandle();  // only read: its close tells nothing
    if (!copied.IsOk()) return copied;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (values[i] != nullptr &&
        !calls.WritePrivateProfileStringA(section, changes[i].key, values[i], copy)) {
      return LastErrorStatus("WritePrivateProfileStringA");
    }
  }
  const Status flushed = FlushToDisk(copy);
  return flushed.IsOk() ? MoveIntoPlace(copy, path) : flushed;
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

ProfileRead ReadProfileValues(const char* section, ProfileRequest* requests, uint32_t count,
                              const char* path, Status* status) {
  if (section == nullptr || requests == nullptr) {
    *status = Status::Failure("GetPrivateProfileStringA", ERROR_INVALID_PARAMETER);
    return ProfileRead::kFailed;
  }
  for (uint32_t i = 0; i < count; ++i) {
    requests[i].found = ProfileRead::kMissing;
    if (requests[i].text != nullptr && requests[i].size > 0) requests[i].text[0] = '\0';
  }
  if (path == nullptr || path[0] == '\0') return ProfileRead::kPresent;
  // One call per key: the system keeps what it read of the file.
  for (uint32_t i = 0; i < count; ++i) {
    ProfileRequest& request = requests[i];
    if (request.text == nullptr) {
      // A missing key, or an empty value, gives the default: two different
      // defaults tell it from a number that is there.
      UINT numbers[2];
      for (INT defaultValue = 0; defaultValue < 2; ++defaultValue) {
        SetLastError(ERROR_SUCCESS);
        numbers[defaultValue] =
            SystemCalls().GetPrivateProfileIntA(section, request.key, defaultValue, path);
        if (ReadFailed()) {
          *status = LastErrorStatus("GetPrivateProfileIntA");
          request.found = ProfileRead::kFailed;
        }
      }
      if (request.found == ProfileRead::kFailed) return ProfileRead::kFailed;
      if (numbers[0] == numbers[1]) {
        request.number = numbers[0];
        request.found = ProfileRead::kPresent;
      }
      continue;
    }
    if (request.size == 0) continue;
    // The mark needs room; a buffer of one character gets the empty text.
    char small[sizeof kMissingMark];
    char* read = request.size >= sizeof small ? request.text : small;
    DWORD room = request.size >= sizeof small ? request.size : sizeof small;
    DWORD length = 0;
    request.found = ReadStored(section, request.key, read, room, path, &length, status);
    if (request.found != ProfileRead::kPresent) request.text[0] = '\0';
    if (request.found == ProfileRead::kFailed) return ProfileRead::kFailed;
  }
  return ProfileRead::kPresent;
}

Status WriteProfileValues(const char* section, const ProfileChange* changes, uint32_t count,
                          const char* path) {
  const Status kInvalid = Status::Failure("WritePrivateProfileStringA", ERROR_INVALID_PARAMETER);
  if (section == nullptr || changes == nullptr || count == 0 || count > kMaxProfileChanges) {
    return kInvalid;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (changes[i].key == nullptr ||
        (changes[i].value == nullptr && changes[i].resolve == nullptr)) {
      return kInvalid;
    }
  }
  char full[MAX_PATH];
  const Status named = win32::GetFullPath(path, full);
  if (!named.IsOk()) return named;
  char copy[MAX_PATH + sizeof kCopySuffix];
  size_t length = strlen(full);
  memcpy(copy, full, length);
  memcpy(copy + length, kCopySuffix, sizeof kCopySuffix);

  // The file's writers take turns, in every process: each edits the file as
  // the one before left it.
  HANDLE mutex = nullptr;
  Status written;
  if (win32::LockPath("ini", full, &mutex, &written) != LockResult::kLocked) return written;
  // Looked at under the lock: on Windows a reader's open of the file keeps
  // a writer from putting its copy in place.
  const char* values[kMaxProfileChanges];
  bool changesSomething = false;
  for (uint32_t i = 0; written.IsOk() && i < count; ++i) {
    written = PlanChange(section, changes[i], full, &values[i]);
    changesSomething = changesSomething || (written.IsOk() && values[i] != nullptr);
  }
  if (written.IsOk() && changesSomething) {
    written = WriteThroughCopy(section, changes, values, count, full, copy);
  }
  if (!written.IsOk()) SystemCalls().DeleteFileA(copy);
  win32::UnlockPath(mutex);
  return written;
}

// The system's profile functions look for the file themselves.
Status WriteNewProfileValues(const char* section, const ProfileChange* changes, uint32_t count,
                             const char* path) {
  return WriteProfileValues(section, changes, count, path);
}

bool ReplacementPathOf(const char* path, char* buffer, uint32_t size) {
  char full[MAX_PATH];
  if (!win32::GetFullPath(path, full).IsOk()) return false;
  const size_t length = strlen(full);
  if (length + sizeof kCopySuffix > size) return false;
  memcpy(buffer, full, length);
  memcpy(buffer + length, kCopySuffix, sizeof kCopySuffix);
  return true;
}

Status RemoveWriteLeftover(const char* path) {
  char full[MAX_PATH];
  char copy[MAX_PATH + sizeof kCopySuffix];
  const Status named = win32::GetFullPath(path, full);
  if (!named.IsOk()) return named;
  if (!ReplacementPathOf(full, copy, sizeof copy)) {
    return Status::Failure("GetFullPathNameA", ERROR_FILENAME_EXCED_RANGE);
  }
  // Under the writers' mutex: a writer that holds it is making that copy.
  HANDLE mutex = nullptr;
  Status status;
  switch (win32::LockPath("ini", full, &mutex, &status)) {
    case LockResult::kLocked:
      break;
    case LockResult::kNoDirectory:
      return Status();
    case LockResult::kFailed:
      return status;
  }
  if (!SystemCalls().DeleteFileA(copy) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    status = LastErrorStatus("DeleteFileA");
  }
  win32::UnlockPath(mutex);
  return status;
}

Status WriteProfileValue(const char* section, const char* key, const char* value,
                         const char* path) {
  if (key == nullptr || value == nullptr) {
    return Status::Failure("WritePrivateProfileStringA", ERROR_INVALID_PARAMETER);
  }
  ProfileChange change = {key, value, nullptr, nullptr};
  return WriteProfileValues(section, &change, 1, path);
}

}  // namespace platform
}  // namespace kavri

// The platform layer on Windows: thin calls of the Win32 functions. Every
// request that touches files, directories, waits or the clock goes through
// the table of system_calls_win32.h; the profile files are profile_win32.cc's.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/file_io_win32.h"
#include "platform/win32/system_calls_win32.h"

namespace kavri {
namespace platform {

// InitializeLock builds the CRITICAL_SECTION inside the bytes of the caller's LockStorage, so
// those bytes must be large enough and aligned for it; a mismatch stops the build here instead of
// overwriting what lies beside the lock.
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(LockStorage), "CRITICAL_SECTION does not fit");
static_assert(alignof(CRITICAL_SECTION) <= alignof(LockStorage), "CRITICAL_SECTION alignment");
// Handles cross this layer as integers and are cast back by AsHandle; equal sizes mean that no
// bits are lost on the way.
static_assert(sizeof(HANDLE) == sizeof(FileHandle), "a file handle is a HANDLE");

using win32::LastErrorStatus;
using win32::SystemCalls;

namespace {

CRITICAL_SECTION* AsCriticalSection(LockStorage* lock) {
  return reinterpret_cast<CRITICAL_SECTION*>(lock->bytes);
}

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Null and empty paths count alike, so that callers can answer for both before any system call.
bool IsEmpty(const char* path) { return path == nullptr || path[0] == '\0'; }

// 1970-01-01 in FILETIME's 100-nanosecond steps since 1601-01-01.
constexpr int64_t kUnixEpoch = 116444736000000000;
// 10,000,000 steps of 100 nanoseconds make one second.
constexpr int64_t kStepsPerSecond = 10000000;

}  // namespace

// Must run once before any EnterLock, and DeleteLock comes after the last LeaveLock. The storage
// must not be copied or moved in between, since Windows ties a critical section to its address.
// The thread that holds it may enter again, with one LeaveLock for each EnterLock.
void InitializeLock(LockStorage* lock) { InitializeCriticalSection(AsCriticalSection(lock)); }

void EnterLock(LockStorage* lock) { EnterCriticalSection(AsCriticalSection(lock)); }

void LeaveLock(LockStorage* lock) { LeaveCriticalSection(AsCriticalSection(lock)); }

void DeleteLock(LockStorage* lock) { DeleteCriticalSection(AsCriticalSection(lock)); }

bool IsPathSeparator(char c) { return c == '\\'; }

bool HasSystemRoot(const char*) { return false; }

void WriteDebugText(const char* text) { OutputDebugStringA(text); }

// Unless the buffer is null or has no room, it ends up with a terminated text, cut if need be.
void DescribeSystemError(int32_t error, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return;
  // FormatMessageA fails rather than cut a text that does not fit: the
  // system's texts are short, so it writes here and the text is cut after.
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
  // The system has no text for this number, or could not give it, so the number itself is shown.
  if (length == 0) {
    snprintf(buffer, size, "error %ld", static_cast<long>(error));
    return;
  }
  // System messages end in a line break, which would split the caller's line: "Access is
  // denied.\r\n" goes from 19 characters to 17.
  while (length > 0 &&
         (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) {
    --length;
  }
  // One place is kept for the terminator: a buffer of 8 takes at most 7 characters. `size` is at
  // least 1 here, so the subtraction cannot wrap.
  if (length > size - 1) length = size - 1;
  memcpy(buffer, text, length);
  buffer[length] = '\0';
}

// True for a directory as well as a file. Any failure of the query, a refused access included,
// reads as "not there".
bool PathExists(const char* path) {
  return !IsEmpty(path) && SystemCalls().GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsDebuggerAttached() { return IsDebuggerPresent() != FALSE; }

// Without a debugger, DebugBreak raises an exception that would normally end the process, hence
// the check.
void BreakIfDebuggerAttached() {
  if (IsDebuggerPresent()) DebugBreak();
}

// Opens the file for reading and writing, creating it when missing. On failure the returned File
// is empty, `status` has the error and `why` sorts it into the cases a caller can act on. `length`
// and `why` may be null.
File OpenExclusive(const char* path, Status* status, OpenFailure* why, uint64_t* length) {
  OpenFailure failure = OpenFailure::kOther;
  win32::UniqueHandle file;
  if (IsEmpty(path)) {
    *status = Status::Failure("CreateFileA", ERROR_INVALID_NAME);
  } else {
    // The share mode of 0 keeps out every other open, from this process too, until the handle is
    // closed.
    file = win32::UniqueHandle(SystemCalls().CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0,
                                                         nullptr, OPEN_ALWAYS,
                                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsValid()) {
      *status = length != nullptr ? GetFileLength(reinterpret_cast<FileHandle>(file.Get()), length)
                                  : Status();
      if (status->IsOk()) {
        failure = OpenFailure::kNone;
      } else {
        // A file whose length is unknown is not handed out: dropping the handle makes the return
        // below give an empty File, with `failure` still kOther.
        file = win32::UniqueHandle();
      }
    } else {
      *status = LastErrorStatus("CreateFileA");
      // OPEN_ALWAYS creates a missing file but no directories, so this error speaks of the path
      // above the file.
      if (status->Code() == ERROR_PATH_NOT_FOUND) {
        failure = OpenFailure::kMissingDirectory;
      } else if (status->Code() == ERROR_SHARING_VIOLATION ||
                 status->Code() == ERROR_LOCK_VIOLATION) {
        failure = OpenFailure::kHeldElsewhere;
      }
    }
  }
  if (why != nullptr) *why = failure;
  // Release passes the handle on to the File, so that `file` does not close it as well.
  return file.IsValid() ? File(reinterpret_cast<FileHandle>(file.Release())) : File();
}

Status ReadFileAt(FileHandle file, uint64_t offset, void* buffer, uint32_t count, uint32_t* read) {
  DWORD got = 0;
  const Status status = win32::ReadAt(AsHandle(file), offset, buffer, count, &got);
  *read = got;
  return status;
}

Status WriteFileAt(FileHandle file, uint64_t offset, const void* buffer, uint32_t count) {
  return win32::WriteAllAt(AsHandle(file), offset, buffer, count);
}

Status GetFileLength(FileHandle file, uint64_t* length) {
  LARGE_INTEGER size;
  if (!SystemCalls().GetFileSizeEx(AsHandle(file), &size)) return LastErrorStatus("GetFileSizeEx");
  *length = static_cast<uint64_t>(size.QuadPart);
  return Status();
}

Status SetFileLength(FileHandle file, uint64_t length) {
  // The system takes a signed offset: 2^63 would turn into a negative one.
  if (length > static_cast<uint64_t>(INT64_MAX)) {
    return Status::Failure("SetFilePointerEx", ERROR_INVALID_PARAMETER);
  }
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(length);
  // The file's position serves nothing else: every read and write names
  // its offset.
  if (!SystemCalls().SetFilePointerEx(AsHandle(file), end, nullptr, FILE_BEGIN)) {
    return LastErrorStatus("SetFilePointerEx");
  }
  // SetEndOfFile cuts or extends the file at its current position, which is why the move comes
  // first.
  return SystemCalls().SetEndOfFile(AsHandle(file)) ? Status() : LastErrorStatus("SetEndOfFile");
}

Status FlushFile(FileHandle file) {
  return SystemCalls().FlushFileBuffers(AsHandle(file)) ? Status()
                                                        : LastErrorStatus("FlushFileBuffers");
}

// NTFS journals its directories' entries: a file's entry is not lost once
// the file is flushed.
Status FlushDirectory(const char*) { return Status(); }

Status CloseFile(FileHandle file) {
  return SystemCalls().CloseHandle(AsHandle(file)) ? Status() : LastErrorStatus("CloseHandle");
}

// `status` is left alone when the directory is created. kExists also comes back when a file has
// that name, so CheckDirectory must tell whether it is a directory.
MakeDirectoryResult MakeDirectory(const char* path, Status* status) {
  if (IsEmpty(path)) {
    *status = Status::Failure("CreateDirectoryA", ERROR_INVALID_NAME);
    return MakeDirectoryResult::kFailed;
  }
  if (SystemCalls().CreateDirectoryA(path, nullptr) != FALSE) return MakeDirectoryResult::kCreated;
  *status = LastErrorStatus("CreateDirectoryA");
  return status->Code() == ERROR_ALREADY_EXISTS ? MakeDirectoryResult::kExists
                                                : MakeDirectoryResult::kFailed;
}

DirectoryState CheckDirectory(const char* path, Status* status) {
  if (IsEmpty(path)) {
    *status = Status::Failure("GetFileAttributesA", ERROR_INVALID_NAME);
    return DirectoryState::kRefused;
  }
  DWORD attributes = SystemCalls().GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *status = LastErrorStatus("GetFileAttributesA");
    // The first error means that the last part of the path is missing, the second that a directory
    // above it is.
    return status->Code() == ERROR_FILE_NOT_FOUND || status->Code() == ERROR_PATH_NOT_FOUND
               ? DirectoryState::kMissing
               : DirectoryState::kRefused;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return DirectoryState::kPlain;
  *status = Status::Failure("GetFileAttributesA", ERROR_DIRECTORY);
  return DirectoryState::kRefused;
}

// Windows reads by path: the handle keeps the path alone.
DirectoryState OpenDirectory(const char* path, DirectoryHandle* directory, Status* status) {
  directory->handle = -1;
  directory->path = path;
  const DirectoryState state = CheckDirectory(path, status);
  // 0 only marks the directory as open. No system handle stands behind it, so CloseDirectory has
  // nothing to give back.
  if (state == DirectoryState::kPlain) directory->handle = 0;
  return state;
}

void CloseDirectory(DirectoryHandle* directory) { directory->handle = -1; }

ProfileRead ReadProfileValuesBelow(const DirectoryHandle& directory, const char* relative,
                                   const char* section, ProfileRequest* requests, uint32_t count,
                                   Status* status) {
  char file[MAX_PATH];
  // snprintf returns the length the whole text needs: 250 characters, a backslash and 12 more make
  // 263, over the 260 of MAX_PATH. Such a path is refused, since a cut one could name another
  // file.
  const int length = snprintf(file, sizeof file, "%s\\%s", directory.path, relative);
  if (length < 0 || length >= static_cast<int>(sizeof file)) {
    *status = Status::Failure("GetPrivateProfileStringA", ERROR_FILENAME_EXCED_RANGE);
    for (uint32_t i = 0; i < count; ++i) requests[i].found = ProfileRead::kFailed;
    return ProfileRead::kFailed;
  }
  // The directory that holds the file, looked at as CheckDirectory does.
  char* separator = strrchr(file, '\\');
  *separator = '\0';
  // The format above puts in a backslash, so there is one to cut at. For a `relative` of
  // `sub\a.ini` it is the `sub` directory that is checked.
  const DirectoryState state = CheckDirectory(file, status);
  *separator = '\\';
  if (state == DirectoryState::kPlain) {
    return ReadProfileValues(section, requests, count, file, status);
  }
  for (uint32_t i = 0; i < count; ++i) {
    requests[i].found =
        state == DirectoryState::kMissing ? ProfileRead::kMissing : ProfileRead::kFailed;
    if (requests[i].text != nullptr && requests[i].size > 0) requests[i].text[0] = '\0';
  }
  // A missing directory is no failed read: the call succeeds, and each request says that its key
  // is missing.
  return state == DirectoryState::kMissing ? ProfileRead::kPresent : ProfileRead::kFailed;
}

LockResult LockInstallation(const char* accountFile, InstallationLock* lock, Status* status) {
  char full[MAX_PATH];
  *status = win32::GetFullPath(accountFile, full);
  if (!status->IsOk()) return LockResult::kFailed;
  HANDLE mutex = nullptr;
  LockResult result = win32::LockPath("installation", full, &mutex, status);
  // Stored only when the lock was won, so UnlockInstallation never gets a handle from a failed
  // try.
  if (result == LockResult::kLocked) lock->handle_ = reinterpret_cast<intptr_t>(mutex);
  return result;
}

void UnlockInstallation(InstallationLock* lock) {
  if (!lock->IsHeld()) return;
  win32::UnlockPath(reinterpret_cast<HANDLE>(lock->handle_));
  lock->handle_ = -1;
}

LocalTime CurrentLocalTime() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  // SYSTEMTIME also has a day of the week, between month and day, which is left out here; the
  // order must match LocalTime's fields.
  return LocalTime{now.wYear,   now.wMonth,  now.wDay,         now.wHour,
                   now.wMinute, now.wSecond, now.wMilliseconds};
}

int64_t CurrentUnixTime() {
  FILETIME now = {};
  SystemCalls().GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER steps;
  // FILETIME is two 32-bit halves, joined here rather than cast, as it need not be aligned for a
  // 64-bit read.
  steps.LowPart = now.dwLowDateTime;
  steps.HighPart = now.dwHighDateTime;
  // Parts of a second are dropped: 15,000,000 steps past the epoch give 1.
  return (static_cast<int64_t>(steps.QuadPart) - kUnixEpoch) / kStepsPerSecond;
}

// 0 only gives up the rest of the time slice, and 0xFFFFFFFF (INFINITE) never returns.
void SleepMilliseconds(uint32_t milliseconds) { SystemCalls().Sleep(milliseconds); }

}  // namespace platform
}  // namespace kavri

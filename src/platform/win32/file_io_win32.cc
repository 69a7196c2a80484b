/*
 * Positioned file reads and writes, full paths and named mutexes for the Windows layer, with the
 * system calls made through the table that SystemCalls() returns. LockPath first has MutexNameOf
 * turn a path into a mutex name, then creates or opens that mutex and waits for it; the handle it
 * hands out goes back through UnlockPath. Failures become a Status before a UniqueHandle's
 * destructor can close anything, since that close may change GetLastError().
 */
#include "platform/win32/file_io_win32.h"

#include <cstdio>
#include <cstring>

#include "platform/limits.h"
#include "platform/win32/system_calls_win32.h"

namespace kavri {
namespace platform {
namespace win32 {

namespace {

// The offset is split into two 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// FNV-1a (64 bits) of a file name in upper case: the system takes names in
// either case.
uint64_t HashOfName(const char* name) {
  uint64_t hash = 14695981039346656037ull;
  for (; *name != '\0'; ++name) {
    unsigned char c = static_cast<unsigned char>(*name);
    // Only ASCII letters are folded, so "a.ini" and "A.INI" hash alike; other bytes count as they
    // stand.
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    hash = (hash ^ c) * 1099511628211ull;
  }
  return hash;
}

}  // namespace

// kLocked here means only that the name was made: no mutex is created or taken yet.
LockResult MutexNameOf(const char* kind, const char* fullPath, char (&name)[kMutexNameSize],
                       Status* status) {
  char directory[MAX_PATH];
  const char* slash = strrchr(fullPath, '\\');
  if (slash == nullptr || slash[1] == '\0') {
    *status = Status::Failure("CreateFileA", ERROR_INVALID_NAME);
    return LockResult::kFailed;
  }
  // For "C:\a.ini" the slash is at index 2, and "C:" alone would mean the drive's current
  // directory, so the length becomes 3.
  size_t length = static_cast<size_t>(slash - fullPath);
  // The root keeps its separator ("C:\").
  if (length > 0 && fullPath[length - 1] == ':') ++length;
  // Nothing here checks the length: the caller's path must fit MAX_PATH, as one from GetFullPath
  // does.
  memcpy(directory, fullPath, length);
  directory[length] = '\0';
  SystemCallTable& calls = SystemCalls();
  // CreateFileA opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. Sharing everything keeps
  // this brief look from blocking others.
  UniqueHandle handle(calls.CreateFileA(
      directory, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.IsValid()) {
    *status = LastErrorStatus("CreateFileA");
    return status->Code() == ERROR_FILE_NOT_FOUND || status->Code() == ERROR_PATH_NOT_FOUND
               ? LockResult::kNoDirectory
               : LockResult::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!calls.GetFileInformationByHandle(handle.Get(), &information)) {
    *status = LastErrorStatus("GetFileInformationByHandle");
    return LockResult::kFailed;
  }
  handle = UniqueHandle();  // only looked at: its close tells nothing
  // The fixed parts take 64 characters, so a kind of up to 63 fits with the terminator; a longer
  // one would cut into the file name's hash.
  snprintf(name, sizeof name, "Global\\kavri-storage-%s-%08lx-%08lx%08lx-%016llx", kind,
           static_cast<unsigned long>(information.dwVolumeSerialNumber),
           static_cast<unsigned long>(information.nFileIndexHigh),
           static_cast<unsigned long>(information.nFileIndexLow),
           static_cast<unsigned long long>(HashOfName(slash + 1)));
  return LockResult::kLocked;
}

Status ReadAt(HANDLE file, uint64_t offset, void* buffer, DWORD count, DWORD* got) {
  *got = 0;
  // A short read is continued from offset + *got, so only an error or a read of nothing ends the
  // loop early.
  while (*got < count) {
    OVERLAPPED at = At(offset + *got);
    DWORD part = 0;
    if (!SystemCalls().ReadFile(file, static_cast<char*>(buffer) + *got, count - *got, &part,
                                &at)) {
      // A synchronous handle reports a read from the end of the file so.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return LastErrorStatus("ReadFile");
    }
    if (part == 0) break;
    *got += part;
  }
  return Status();
}

Status WriteAllAt(HANDLE file, uint64_t offset, const void* data, DWORD count) {
  for (DWORD done = 0; done < count;) {
    OVERLAPPED at = At(offset + done);
    DWORD part = 0;
    if (!SystemCalls().WriteFile(file, static_cast<const char*>(data) + done, count - done, &part,
                                 &at)) {
      return LastErrorStatus("WriteFile");
    }
    // Nothing written and no error: trying again would loop for ever. A
    // full disk is what stops a write so.
    if (part == 0) return Status::Failure("WriteFile", ERROR_DISK_FULL);
    done += part;
  }
  return Status();
}

Status GetFullPath(const char* path, char (&full)[MAX_PATH]) {
  if (path == nullptr || path[0] == '\0') {
    return Status::Failure("GetFullPathNameA", ERROR_INVALID_NAME);
  }
  DWORD length = SystemCalls().GetFullPathNameA(path, MAX_PATH, full, nullptr);
  if (length == 0) return LastErrorStatus("GetFullPathNameA");
  // When the buffer is too small the call returns the size needed, terminator included: a path of
  // 259 characters returns 259 and fits, one of 260 returns 261.
  if (length >= MAX_PATH) return Status::Failure("GetFullPathNameA", ERROR_FILENAME_EXCED_RANGE);
  return Status();
}

LockResult LockPath(const char* kind, const char* fullPath, HANDLE* mutex, Status* status) {
  char name[kMutexNameSize];
  LockResult named = MutexNameOf(kind, fullPath, name, status);
  if (named != LockResult::kLocked) return named;
  SystemCallTable& calls = SystemCalls();
  // Not asked for as owned: the mutex may exist already, and then that request would be ignored.
  // Ownership comes from the wait alone.
  UniqueHandle held(calls.CreateMutexA(nullptr, FALSE, name));
  if (!held.IsValid()) {
    *status = LastErrorStatus("CreateMutexA");
    return LockResult::kFailed;
  }
  DWORD waited = calls.WaitForSingleObject(held.Get(), kLockWaitMilliseconds);
  // An owner that ended while it held the mutex (a killed process) left it
  // abandoned, and so to us: a dead writer must not keep every other out.
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    *mutex = held.Release();
    return LockResult::kLocked;
  }
  *status = waited == WAIT_TIMEOUT ? Status::Failure("WaitForSingleObject", ERROR_TIMEOUT)
                                   : LastErrorStatus("WaitForSingleObject");
  return LockResult::kFailed;
}

bool UnlockPath(HANDLE mutex) {
  // A mutex belongs to the thread that waited for it, so the release must come from the thread
  // that called LockPath.
  UniqueHandle held(mutex);  // closed after the release
  return SystemCalls().ReleaseMutex(held.Get()) != FALSE;
}

UniqueHandle& UniqueHandle::operator=(UniqueHandle&& other) noexcept {
  if (this != &other) {
    // The old handle is closed before the new one is taken; without the self check, assigning a
    // holder to itself would close its handle.
    LetGo();
    handle_ = other.Release();
  }
  return *this;
}

HANDLE UniqueHandle::Release() {
  HANDLE handle = handle_;
  handle_ = INVALID_HANDLE_VALUE;
  return handle;
}

Status UniqueHandle::Close() {
  // Release() empties the holder before CloseHandle runs, so even after a failed close the
  // destructor doesn't close the handle again. An empty holder counts as done.
  if (!IsValid() || SystemCalls().CloseHandle(Release())) return Status();
  return LastErrorStatus("CloseHandle");
}

void UniqueHandle::LetGo() {
  if (IsValid()) SystemCalls().CloseHandle(Release());
}

}  // namespace win32
}  // namespace platform
}  // namespace kavri

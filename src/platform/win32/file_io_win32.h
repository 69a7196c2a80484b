// What every file access of the Windows layer needs once: GetLastError()
// made a Status where a failure happens, handles that close themselves,
// positioned reads that tell an error from the end of the file, writes that
// write everything or fail, and named mutexes that keep the writers of one
// path apart in every process. All of it through the call table of
// system_calls_win32.h.
#ifndef KAVRI_PLATFORM_WIN32_FILE_IO_WIN32_H_
#define KAVRI_PLATFORM_WIN32_FILE_IO_WIN32_H_

#include <windows.h>

#include <cstdint>

#include "platform/platform.h"

namespace kavri {
namespace platform {
namespace win32 {

// The failure of `call`, with GetLastError() as the call left it: made at
// once, before anything else can change it.
inline Status LastErrorStatus(const char* call) {
  return Status::Failure(call, static_cast<int32_t>(GetLastError()));
}

// A handle and its one holder: closed through the call table when the
// holder lets it go; Close() when the close's own answer matters. Moved,
// never copied.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept;
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { LetGo(); }

  // A file that failed to open is INVALID_HANDLE_VALUE, a mutex null.
  bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE Get() const { return handle_; }
  HANDLE Release();
  // A failure when the close failed (the handle is gone all the same).
  Status Close();

 private:
  void LetGo();

  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Reads up to count bytes at offset; *got is less than count only at the
// end of the file.
Status ReadAt(HANDLE file, uint64_t offset, void* buffer, DWORD count, DWORD* got);

// Writes all count bytes at offset.
Status WriteAllAt(HANDLE file, uint64_t offset, const void* data, DWORD count);

// The full path of a name; a failure when it cannot be had or does not fit.
Status GetFullPath(const char* path, char (&full)[MAX_PATH]);

constexpr size_t kMutexNameSize = 128;

// The name of the mutex of `kind` for the file at the full path: the
// directory's volume serial number and file index, and the hash of the
// file's name. A directory reached through another drive letter, in
// another letter case or by its short 8.3 name is the same directory to
// the file system, and so gives the same name.
//
// In the global namespace ("Global\\"): the files belong to the
// installation, not to a session, and hosts in several sessions (a user
// switched to, a remote desktop beside the console) may work on one
// installation; in each session's local namespace they would not keep each
// other out. Creating a mutex there needs no privilege.
// kNoDirectory when the directory is missing; kFailed when it cannot be
// looked at. `status` receives the reason of either.
LockResult MutexNameOf(const char* kind, const char* fullPath, char (&name)[kMutexNameSize],
                       Status* status);

// Takes the mutex of `kind` that keeps the users of the file at the full
// path apart, waiting kLockWaitMilliseconds at most. It is named after what
// the file system says the file's directory is, so that every spelling of
// the path takes the same mutex. kNoDirectory when the directory is missing;
// kFailed when the mutex was not had. `status` receives the reason of
// either.
LockResult LockPath(const char* kind, const char* fullPath, HANDLE* mutex, Status* status);

// Releases the mutex and closes it; false when the release failed.
bool UnlockPath(HANDLE mutex);

}  // namespace win32
}  // namespace platform
}  // namespace kavri

#endif  // KAVRI_PLATFORM_WIN32_FILE_IO_WIN32_H_

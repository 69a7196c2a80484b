// What every file access of the Windows layer needs once: GetLastError()
// kept across the clean-up that follows a failure, positioned reads that
// tell an error from the end of the file, writes that write everything or
// fail, and named mutexes that keep the writers of one path apart in every
// process. All of it through the call table of system_calls_win32.h.
#ifndef KAVRI_PLATFORM_WIN32_FILE_IO_WIN32_H_
#define KAVRI_PLATFORM_WIN32_FILE_IO_WIN32_H_

#include <windows.h>

#include <cstdint>

namespace kavri {
namespace platform {
namespace win32 {

// How long a writer waits for another to finish with a path: a process
// stopped while it holds a lock must not stop every other one.
constexpr DWORD kLockWaitMilliseconds = 1000;

// Puts GetLastError() back as it was when the keeper was made: clean-up
// after a failure must not replace the failure's reason.
class LastErrorKeeper {
 public:
  LastErrorKeeper() : saved_(GetLastError()) {}
  ~LastErrorKeeper() { SetLastError(saved_); }
  LastErrorKeeper(const LastErrorKeeper&) = delete;
  LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

 private:
  DWORD saved_;
};

// Reads up to count bytes at offset; *got is less than count only at the
// end of the file. False, with the reason, on an error.
bool ReadAt(HANDLE file, uint64_t offset, void* buffer, DWORD count, DWORD* got);

// Writes all count bytes at offset, or returns false with the reason.
bool WriteAllAt(HANDLE file, uint64_t offset, const void* data, DWORD count);

// The full path of a name; false, with the reason, when it cannot be had or
// does not fit.
bool GetFullPath(const char* path, char (&full)[MAX_PATH]);

// Waits about a second for the mutex of `kind` named after the full path
// (in either case); null, with the reason, when it was not had.
HANDLE LockPath(const char* kind, const char* fullPath);

// Releases the mutex and closes it; false when the release failed.
bool UnlockPath(HANDLE mutex);

}  // namespace win32
}  // namespace platform
}  // namespace kavri

#endif  // KAVRI_PLATFORM_WIN32_FILE_IO_WIN32_H_

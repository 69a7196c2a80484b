// Every Win32 request of the Windows layer that touches files, directories,
// profile files, waits or the clock goes through this one table, so that a
// test can make any of them fail on purpose (or count them). It holds the
// real functions from the start; only tests replace entries, and put them
// back.
#ifndef KAVRI_PLATFORM_WIN32_SYSTEM_CALLS_WIN32_H_
#define KAVRI_PLATFORM_WIN32_SYSTEM_CALLS_WIN32_H_

#include <windows.h>

namespace kavri {
namespace platform {
namespace win32 {

// Each entry has the type of the Win32 function it is named after.
struct SystemCallTable {
  decltype(&::CreateFileA) CreateFileA;
  decltype(&::ReadFile) ReadFile;
  decltype(&::WriteFile) WriteFile;
  decltype(&::SetFilePointerEx) SetFilePointerEx;
  decltype(&::SetEndOfFile) SetEndOfFile;
  decltype(&::GetFileSizeEx) GetFileSizeEx;
  decltype(&::FlushFileBuffers) FlushFileBuffers;
  decltype(&::CloseHandle) CloseHandle;
  decltype(&::CreateDirectoryA) CreateDirectoryA;
  decltype(&::GetFileAttributesA) GetFileAttributesA;
  decltype(&::GetFileInformationByHandle) GetFileInformationByHandle;
  decltype(&::MoveFileExA) MoveFileExA;
  decltype(&::DeleteFileA) DeleteFileA;
  decltype(&::GetPrivateProfileStringA) GetPrivateProfileStringA;
  decltype(&::GetPrivateProfileIntA) GetPrivateProfileIntA;
  decltype(&::WritePrivateProfileStringA) WritePrivateProfileStringA;
  decltype(&::CreateMutexA) CreateMutexA;
  decltype(&::WaitForSingleObject) WaitForSingleObject;
  decltype(&::ReleaseMutex) ReleaseMutex;
  decltype(&::GetSystemTimeAsFileTime) GetSystemTimeAsFileTime;
  decltype(&::Sleep) Sleep;
};

// The table in use.
SystemCallTable& SystemCalls();

// The real functions, for a test that wraps them.
const SystemCallTable& RealSystemCalls();

}  // namespace win32
}  // namespace platform
}  // namespace kavri

#endif  // KAVRI_PLATFORM_WIN32_SYSTEM_CALLS_WIN32_H_

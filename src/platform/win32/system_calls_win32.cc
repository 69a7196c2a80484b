#include "platform/win32/system_calls_win32.h"

namespace kavri {
namespace platform {
namespace win32 {

namespace {

constexpr SystemCallTable kRealSystemCalls = {
    ::CreateFileA,
    ::ReadFile,
    ::WriteFile,
    ::SetFilePointerEx,
    ::SetEndOfFile,
    ::GetFileSizeEx,
    ::FlushFileBuffers,
    ::CloseHandle,
    ::CreateDirectoryA,
    ::GetFileAttributesA,
    ::GetFileInformationByHandle,
    ::MoveFileExA,
    ::DeleteFileA,
    ::GetPrivateProfileStringA,
    ::GetPrivateProfileIntA,
    ::WritePrivateProfileStringA,
    ::CreateMutexA,
    ::WaitForSingleObject,
    ::ReleaseMutex,
    ::GetSystemTimeAsFileTime,
    ::Sleep,
};

// Constant-initialised: in place before any static initialiser runs.
SystemCallTable g_systemCalls = kRealSystemCalls;

}  // namespace

SystemCallTable& SystemCalls() { return g_systemCalls; }

const SystemCallTable& RealSystemCalls() { return kRealSystemCalls; }

}  // namespace win32
}  // namespace platform
}  // namespace kavri

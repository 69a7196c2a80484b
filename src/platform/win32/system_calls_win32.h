// Every Win32 request of the Windows layer that touches files, directories,
// profile files, waits, the clock or the user's data protection goes
// through this one table, so that a
// test can make any of them fail on purpose (or count them). It holds the
// real functions from the start; only tests replace entries, and put them
// back.
#ifndef KAVRI_PLATFORM_WIN32_SYSTEM_CALLS_WIN32_H_
#define KAVRI_PLATFORM_WIN32_SYSTEM_CALLS_WIN32_H_

#include <windows.h>
// wincrypt.h needs the types of windows.h.
#include <wincrypt.h>

namespace kavri {
namespace platform {
namespace win32 {

// Each entry has the type of the Win32 function it is named after.
// The calls, one row each: the function (the entry has its name and type),
// what a call that fails answers (for the tests' seam; kNoAnswer for one
// that answers nothing), its parameters, and the arguments that pass them
// on. The table, the real calls and the tests' seam are made from these
// rows alone, so that no two lists can fall out of step.
#define KAVRI_WIN32_SYSTEM_CALLS(X)                                                                \
  X(CreateFileA, INVALID_HANDLE_VALUE,                                                             \
    (LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,    \
     DWORD attributes, HANDLE templateFile),                                                       \
    (path, access, share, security, disposition, attributes, templateFile))                        \
  X(ReadFile, FALSE,                                                                               \
    (HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped),              \
    (file, buffer, count, read, overlapped))                                                       \
  X(WriteFile, FALSE,                                                                              \
    (HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped),          \
    (file, buffer, count, written, overlapped))                                                    \
  X(SetFilePointerEx, FALSE,                                                                       \
    (HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method),                  \
    (file, distance, position, method))                                                            \
  X(SetEndOfFile, FALSE, (HANDLE file), (file))                                                    \
  X(GetFileSizeEx, FALSE, (HANDLE file, PLARGE_INTEGER size), (file, size))                        \
  X(FlushFileBuffers, FALSE, (HANDLE file), (file))                                                \
  X(CloseHandle, FALSE, (HANDLE object), (object))                                                 \
  X(CreateDirectoryA, FALSE, (LPCSTR path, LPSECURITY_ATTRIBUTES security), (path, security))      \
  X(GetFileAttributesA, INVALID_FILE_ATTRIBUTES, (LPCSTR path), (path))                            \
  X(GetFullPathNameA, DWORD{0}, (LPCSTR path, DWORD size, LPSTR buffer, LPSTR * filePart),         \
    (path, size, buffer, filePart))                                                                \
  X(GetFileInformationByHandle, FALSE, (HANDLE file, LPBY_HANDLE_FILE_INFORMATION information),    \
    (file, information))                                                                           \
  X(MoveFileExA, FALSE, (LPCSTR from, LPCSTR to, DWORD flags), (from, to, flags))                  \
  X(DeleteFileA, FALSE, (LPCSTR path), (path))                                                     \
  X(GetPrivateProfileStringA, DWORD{0},                                                            \
    (LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size, LPCSTR path),      \
    (section, key, defaultValue, buffer, size, path))                                              \
  X(GetPrivateProfileIntA, static_cast<UINT>(defaultValue),                                        \
    (LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR path),                                   \
    (section, key, defaultValue, path))                                                            \
  X(WritePrivateProfileStringA, FALSE, (LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR path),    \
    (section, key, value, path))                                                                   \
  X(CreateMutexA, HANDLE{nullptr}, (LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name),      \
    (security, owned, name))                                                                       \
  X(WaitForSingleObject, WAIT_FAILED, (HANDLE object, DWORD milliseconds), (object, milliseconds)) \
  X(ReleaseMutex, FALSE, (HANDLE mutex), (mutex))                                                  \
  X(GetSystemTimeAsFileTime, kNoAnswer, (LPFILETIME now), (now))                                   \
  X(Sleep, kNoAnswer, (DWORD milliseconds), (milliseconds))                                        \
  X(CryptProtectData, FALSE,                                                                       \
    (DATA_BLOB * input, LPCWSTR description, DATA_BLOB * entropy, PVOID reserved,                  \
     CRYPTPROTECT_PROMPTSTRUCT * prompt, DWORD flags, DATA_BLOB * output),                         \
    (input, description, entropy, reserved, prompt, flags, output))                                \
  X(CryptUnprotectData, FALSE,                                                                     \
    (DATA_BLOB * input, LPWSTR * description, DATA_BLOB * entropy, PVOID reserved,                 \
     CRYPTPROTECT_PROMPTSTRUCT * prompt, DWORD flags, DATA_BLOB * output),                         \
    (input, description, entropy, reserved, prompt, flags, output))

struct SystemCallTable {
#define KAVRI_SYSTEM_CALL_ENTRY(name, failed, parameters, arguments) decltype(&::name) name;
  KAVRI_WIN32_SYSTEM_CALLS(KAVRI_SYSTEM_CALL_ENTRY)
#undef KAVRI_SYSTEM_CALL_ENTRY
};

SystemCallTable& SystemCalls();

// The real functions, for a test that wraps them.
const SystemCallTable& RealSystemCalls();

}  // namespace win32
}  // namespace platform
}  // namespace kavri

#endif  // KAVRI_PLATFORM_WIN32_SYSTEM_CALLS_WIN32_H_

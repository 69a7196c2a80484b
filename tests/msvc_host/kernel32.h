// The kernel32 functions the host calls, declared from their documented
// signatures: the host is built from the module's public headers alone, with
// no system header. Every one is stdcall, stated so that a host built with
// another default convention still calls them right.
#ifndef KAVRI_MSVC_HOST_KERNEL32_H_
#define KAVRI_MSVC_HOST_KERNEL32_H_

#include <stdint.h>

namespace win {

using Handle = void*;
using Module = void*;
using Bool = int;
// FARPROC: what GetProcAddress gives, cast to the export's own type.
using Proc = intptr_t(__stdcall*)();

const Handle kInvalidHandle = reinterpret_cast<Handle>(-1);
constexpr uint32_t kStdOutputHandle = static_cast<uint32_t>(-11);
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kFileShareRead = 1;
constexpr uint32_t kFileShareWrite = 2;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kFileAttributeNormal = 0x80;
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kMaxPath = 260;

}  // namespace win

extern "C" {

__declspec(dllimport) win::Module __stdcall LoadLibraryA(const char* fileName);
__declspec(dllimport) win::Proc __stdcall GetProcAddress(win::Module module, const char* name);
__declspec(dllimport) win::Bool __stdcall FreeLibrary(win::Module module);
__declspec(dllimport) uint32_t
    __stdcall GetModuleFileNameA(win::Module module, char* fileName, uint32_t size);
__declspec(dllimport) win::Bool __stdcall CreateDirectoryA(const char* path, void* security);
__declspec(dllimport) win::Handle
    __stdcall CreateFileA(const char* fileName, uint32_t access, uint32_t shareMode, void* security,
                          uint32_t disposition, uint32_t flags, win::Handle templateFile);
__declspec(dllimport) win::Bool __stdcall ReadFile(win::Handle file, void* buffer, uint32_t size,
                                                   uint32_t* read, void* overlapped);
__declspec(dllimport) win::Bool
    __stdcall WriteFile(win::Handle file, const void* buffer, uint32_t size, uint32_t* written,
                        void* overlapped);
__declspec(dllimport) win::Bool __stdcall CloseHandle(win::Handle object);
__declspec(dllimport) win::Handle __stdcall GetStdHandle(uint32_t which);
__declspec(dllimport) uint32_t __stdcall GetLastError();
[[noreturn]] __declspec(dllimport) void __stdcall ExitProcess(uint32_t exitCode);

}  // extern "C"

#endif  // KAVRI_MSVC_HOST_KERNEL32_H_

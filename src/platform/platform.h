// The one interface between the module and the operating system. Everything
// above src/platform/ calls these functions and includes no system header;
// platform_win32.cc and platform_posix.cc implement them.
//
// Paths are the module's own texts: backslashes as separators, as on Windows.
// The POSIX layer turns them into slashes when it hands a path to the system.
#ifndef KAVRI_PLATFORM_PLATFORM_H_
#define KAVRI_PLATFORM_PLATFORM_H_

#include <cstdint>

namespace kavri {
namespace platform {

// Room for the system's re-entrant lock (a critical section, or a recursive
// pthread mutex); each implementation checks that its lock fits.
struct LockStorage {
  alignas(16) unsigned char bytes[64];
};

void InitializeLock(LockStorage* lock);
void EnterLock(LockStorage* lock);
void LeaveLock(LockStorage* lock);
void DeleteLock(LockStorage* lock);

// The full file name of the process's executable (not of this library), as
// much as fits in size - 1 characters, always terminated when size > 0.
// Returns the number of characters stored; 0 when the name cannot be had.
uint32_t GetHostExecutableFileName(char* buffer, uint32_t size);

// True for a character that separates directories in the texts the system
// hands the module (the backslash; on POSIX the slash too).
bool IsPathSeparator(char c);

// The debugger output channel: one call, the text as it is.
void WriteDebugText(const char* text);

// Existence only (a file or a directory), like _access(path, 0).
bool PathExists(const char* path);

bool IsDebuggerAttached();

// Raises a debug break only while a debugger is attached; without one a
// break would end the host process.
void BreakIfDebuggerAttached();

}  // namespace platform
}  // namespace kavri

#endif  // KAVRI_PLATFORM_PLATFORM_H_

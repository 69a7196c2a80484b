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

// True when the system takes the name as absolute although it has no colon
// (on POSIX: a leading slash); false on Windows, where only the colon counts.
bool HasSystemRoot(const char* name);

// The debugger output channel: one call, the text as it is.
void WriteDebugText(const char* text);

// Existence only (a file or a directory), like _access(path, 0).
bool PathExists(const char* path);

bool IsDebuggerAttached();

// --- files --------------------------------------------------------------

// The system's file handle; kInvalidFileHandle (all bits set) on failure.
using FileHandle = intptr_t;
constexpr FileHandle kInvalidFileHandle = -1;

enum class OpenFailure {
  kNone,
  kHeldElsewhere,  // another open of the file is alive (sharing violation, refused lock)
  kOther,          // a missing directory, an empty path, no permission
};

// Opens the file for reading and writing with no sharing, creating it empty
// when it is missing; the position starts at the beginning. While the handle
// lives every other open of the file fails, in this process or another.
// `why`, when not null, receives the reason of a failure.
FileHandle OpenExclusive(const char* path, OpenFailure* why);

// Up to count bytes from the current position; 0 at end of file and on error.
uint32_t ReadFromFile(FileHandle file, void* buffer, uint32_t count);

// The number of bytes written; 0 on error.
uint32_t WriteToFile(FileHandle file, const void* buffer, uint32_t count);

enum class SeekOrigin { kCurrent, kEnd };
bool SeekFile(FileHandle file, int32_t distance, SeekOrigin origin);

void CloseFile(FileHandle file);

// Creates the last directory of the path only (private to the user on
// POSIX); false when its parent is missing or the path exists.
bool MakeDirectory(const char* path);

// --- profile (INI) files, with the answers of the Win32 functions ---------

// GetPrivateProfileStringA: the key's value cut to size - 1 characters, or
// the default when the file, section or key is missing; the number of
// characters stored.
uint32_t ReadProfileString(const char* section, const char* key, const char* defaultValue,
                           char* buffer, uint32_t size, const char* path);

// GetPrivateProfileIntA: the number at the start of the key's value, or the
// default when the file, section or key is missing (or the value is empty).
uint32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue,
                        const char* path);

// WritePrivateProfileStringA (windows.h takes the name WriteProfileString
// for a macro): sets the key, creating the file and the section
// when they are missing. False when the write failed.
bool WriteProfileValue(const char* section, const char* key, const char* value, const char* path);

// --- per-user data protection ---------------------------------------------

// The marker in front of a value protected on this platform.
extern const char kProtectionMarker[];

// Protects the bytes for the current user on this computer, bound to
// `context` so that a protected value moved to another place does not open.
// The protected length, or 0 on failure or when it does not fit `capacity`.
uint32_t ProtectForUser(const void* data, uint32_t length, const char* context, uint8_t* out,
                        uint32_t capacity);

// The clear length, or 0 when the value cannot be unprotected here (another
// user or computer, another context, damaged) or does not fit `capacity`.
uint32_t UnprotectForUser(const uint8_t* data, uint32_t length, const char* context, void* out,
                          uint32_t capacity);

// Clears memory that held a secret, in a way the compiler keeps.
void WipeMemory(void* memory, uint32_t size);

// --- time -----------------------------------------------------------------

struct LocalTime {
  int year;
  int month;  // 1 to 12
  int day;
  int hour;
  int minute;
  int second;
  int millisecond;
};
LocalTime CurrentLocalTime();

void SleepMilliseconds(uint32_t milliseconds);

// Raises a debug break only while a debugger is attached; without one a
// break would end the host process.
void BreakIfDebuggerAttached();

}  // namespace platform
}  // namespace kavri

#endif  // KAVRI_PLATFORM_PLATFORM_H_

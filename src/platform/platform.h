// The one interface between the module and the operating system. Everything
// above src/platform/ calls these functions and includes no system header;
// platform_win32.cc and platform_posix.cc implement them.
//
// Paths are the module's own texts: backslashes as separators, as on Windows.
// The POSIX layer turns them into slashes when it hands a path to the system.
//
// A request that can fail gives its Status: the system's error, taken where
// the request failed, and the call that gave it.
#ifndef KAVRI_PLATFORM_PLATFORM_H_
#define KAVRI_PLATFORM_PLATFORM_H_

#include <cstdint>

#include "platform/status.h"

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

// The full file name of the process's executable (not of this library).
// Returns its length when it fits in size - 1 characters. A name that does
// not fit is not cut, since a cut name names another directory: the buffer
// is left empty and the result is `size`. 0, with an empty buffer, when the
// name cannot be had.
uint32_t GetHostExecutableFileName(char* buffer, uint32_t size);

// True for a character that separates directories in the texts the system
// hands the module (the backslash; on POSIX the slash too).
bool IsPathSeparator(char c);

// True when the system takes the name as absolute although it has no colon
// (on POSIX: a leading slash); false on Windows, where only the colon counts.
bool HasSystemRoot(const char* name);

// The debugger output channel: one call, the text as it is.
void WriteDebugText(const char* text);

// The system's description of an error, cut to fit the buffer.
void DescribeSystemError(int32_t error, char* buffer, uint32_t size);

// Existence only (a file or a directory), like _access(path, 0).
bool PathExists(const char* path);

bool IsDebuggerAttached();

// --- files --------------------------------------------------------------

// The system's file handle; kInvalidFileHandle (all bits set) on failure.
using FileHandle = intptr_t;
constexpr FileHandle kInvalidFileHandle = -1;

enum class OpenFailure {
  kNone,
  kHeldElsewhere,     // another open of the file is alive (sharing violation, refused lock)
  kMissingDirectory,  // the file's directory does not exist
  kOther,             // an empty path, no permission, not a regular file, an I/O error
};

// A failure when the system reported an error on closing (the handle is
// gone all the same).
Status CloseFile(FileHandle file);

// An open file and its one holder: closed when the holder lets it go, moved
// and never copied. A close whose error matters is Close().
class File {
 public:
  File() = default;
  explicit File(FileHandle handle) : handle_(handle) {}
  File(File&& other) noexcept : handle_(other.Release()) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      LetGo();
      handle_ = other.Release();
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { LetGo(); }

  bool IsOpen() const { return handle_ != kInvalidFileHandle; }
  FileHandle Handle() const { return handle_; }

  // Closes the file (nothing to do when none is open).
  Status Close() {
    const FileHandle handle = Release();
    return handle == kInvalidFileHandle ? Status() : CloseFile(handle);
  }

 private:
  FileHandle Release() {
    const FileHandle handle = handle_;
    handle_ = kInvalidFileHandle;
    return handle;
  }
  void LetGo() {
    if (IsOpen()) static_cast<void>(CloseFile(Release()));
  }

  FileHandle handle_ = kInvalidFileHandle;
};

// Opens the file for reading and writing with no sharing, creating it empty
// when it is missing. While the File is open every other open of the file
// fails, in this process or another. On POSIX a symbolic link or a file that
// is not a regular file (a FIFO, a device, a directory) is refused without
// waiting. `status` receives what the open came to, `why`, when not null,
// the kind of a failure; `length`, when not null, the file's length.
File OpenExclusive(const char* path, Status* status, OpenFailure* why = nullptr,
                   uint64_t* length = nullptr);

// Reads up to count bytes at offset into the buffer; *read is less than
// count only at the end of the file. An error is never taken for the end of
// the file.
Status ReadFileAt(FileHandle file, uint64_t offset, void* buffer, uint32_t count, uint32_t* read);

// Writes all count bytes at offset. A failure when any of them could not be
// written; some may have been.
Status WriteFileAt(FileHandle file, uint64_t offset, const void* buffer, uint32_t count);

Status GetFileLength(FileHandle file, uint64_t* length);

// Cuts or extends the file to the length.
Status SetFileLength(FileHandle file, uint64_t length);

// Writes the file's data through to the disk (fdatasync; FlushFileBuffers),
// so that it survives a power cut. A failure when the system reported an
// error: what was written may then be lost.
Status FlushFile(FileHandle file);

// Writes the entries of a directory through to the disk, so that a file
// just created in it survives a power cut (POSIX: fsync of the directory;
// on Windows the file system journals its entries, and this does nothing).
Status FlushDirectory(const char* path);

enum class MakeDirectoryResult {
  kCreated,
  kExists,  // something of that name is there already
  kFailed,  // the parent is missing, or another failure
};

// Creates the last directory of the path only (private to the user on
// POSIX). A directory created is flushed into its parent (FlushDirectory),
// so that what is written into it next is found there after a power cut;
// kFailed when that flush failed. `status` receives the reason of kFailed.
MakeDirectoryResult MakeDirectory(const char* path, Status* status);

// What stands at a path where a directory of the module's is expected.
enum class DirectoryState {
  kPlain,    // a directory that is itself no symbolic link (on Windows: any directory)
  kMissing,  // nothing
  kRefused,  // a symbolic link, something that is no directory, or an error
};
// `status` receives the reason of kRefused.
DirectoryState CheckDirectory(const char* path, Status* status);

// --- locks between processes -----------------------------------------------

// Keeps the writers of one installation apart, in threads and processes,
// across the several passes of one save or removal. It is taken on the
// installation's account file, which every such operation needs anyway:
// on POSIX an open file description lock (F_OFD_SETLK) on the file, which
// the passes' flock does not meet and which needs no right on the host
// directory beyond entering it; on Windows a named mutex named after what
// the file system says the file's directory is, whatever its spelling.
class InstallationLock;

enum class LockResult {
  kLocked,
  kNoDirectory,  // the account file's directory is missing: nothing there to keep apart
  kFailed,       // not had within kLockWaitMilliseconds, or an error
};

// Waits at most kLockWaitMilliseconds (limits.h) for the lock. The lock is
// held until `lock` is let go, or unlocked. `status` receives the reason of
// kFailed.
LockResult LockInstallation(const char* accountFile, InstallationLock* lock, Status* status);
void UnlockInstallation(InstallationLock* lock);

// The installation's lock, while held; let go at the end of its scope.
class InstallationLock {
 public:
  InstallationLock() = default;
  InstallationLock(const InstallationLock&) = delete;
  InstallationLock& operator=(const InstallationLock&) = delete;
  ~InstallationLock() { UnlockInstallation(this); }

  bool IsHeld() const { return handle_ != -1; }

 private:
  friend LockResult LockInstallation(const char* accountFile, InstallationLock* lock,
                                     Status* status);
  friend void UnlockInstallation(InstallationLock* lock);

  intptr_t handle_ = -1;  // a descriptor, or a mutex's HANDLE
};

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

// What a read of one of the module's own data files found.
enum class ProfileRead {
  kPresent,
  kMissing,  // no file, section or key
  kFailed,   // the file is there but could not be read
};

// One key of a section that ReadProfileValues reads.
struct ProfileRequest {
  const char* key;
  // The key's value, cut to size - 1 characters, as ReadProfileString gives
  // it (the empty text unless present); or, when null, ...
  char* text;
  uint32_t size;
  // ... its number, as ReadProfileInt reads it (an empty value is missing).
  uint32_t number;
  ProfileRead found;
};

// Reads keys of one section of one of the module's data files, with one
// read of the file; on POSIX the file is not reached through a symbolic
// link and must be a regular file. kFailed when the file is there but could
// not be read (the requests not read then say so; `status` says why), else
// kPresent.
ProfileRead ReadProfileValues(const char* section, ProfileRequest* requests, uint32_t count,
                              const char* path, Status* status);

// A directory held open, below which ReadProfileValuesBelow reaches files:
// one open for the reads of many files below it.
struct DirectoryHandle {
  intptr_t handle = -1;
  const char* path = nullptr;  // the caller's text, alive as long as the handle
};

// Opens the directory at `path` (which the caller keeps). kMissing when
// nothing is there, kRefused (`status` says why) when it cannot be opened as
// a directory; either way the handle is left closed.
DirectoryState OpenDirectory(const char* path, DirectoryHandle* directory, Status* status);
void CloseDirectory(DirectoryHandle* directory);

// ReadProfileValues of the file at `relative` below the directory, whose
// parts are separated as paths are. The file and every directory on the way
// to it must be no symbolic link (on POSIX; on Windows any directory is
// taken, as CheckDirectory takes it): one that is, is refused (kFailed). A
// file or directory that is missing on the way reads as missing.
ProfileRead ReadProfileValuesBelow(const DirectoryHandle& directory, const char* relative,
                                   const char* section, ProfileRequest* requests, uint32_t count,
                                   Status* status);

// One key of a section that WriteProfileValues sets: to `value`, or, when
// `resolve` is set, to what it gives for the stored value (null when the
// key is missing): a value, or null to leave the key as it is; false when
// it cannot give one (the change then fails).
struct ProfileChange {
  const char* key;
  const char* value;
  bool (*resolve)(const char* stored, const char** value, void* context);
  void* context;
};

constexpr uint32_t kMaxProfileChanges = 16;

// Sets keys of one section of one of the module's data files, at most
// kMaxProfileChanges, in one replacement of the file, made only when some key does not hold its
// value already. Every change has a key, and a value or a resolver. The
// section, the keys and the values are written as they are: keeping line
// breaks out of them, which would add lines and with them keys or
// sections, is the caller's (CIniSupport refuses them). A failure when the
// file could not be written: none of the changes is made.
Status WriteProfileValues(const char* section, const ProfileChange* changes, uint32_t count,
                          const char* path);

// WriteProfileValues of a file that the caller knows to be missing (in a
// directory it has just made): the file is not looked for before the
// writers' lock is taken. Should it be there after all, it is read under
// the lock and changed as WriteProfileValues changes it.
Status WriteNewProfileValues(const char* section, const ProfileChange* changes, uint32_t count,
                             const char* path);

// WritePrivateProfileStringA (windows.h takes the name WriteProfileString
// for a macro): sets the key, creating the file and the section when they
// are missing. No line break in the names or the value, as for
// WriteProfileValues. The file is replaced whole or not at all, and the writers of
// one file are serialised in threads and processes. A failure when it was
// not written.
Status WriteProfileValue(const char* section, const char* key, const char* value, const char* path);

// The file that a write of the INI file at `path` builds beside it before
// it takes the file's place: ".NAME.kavri-new" on POSIX (hidden),
// "NAME.kavri-new" on Windows. False when it does not fit `size`.
bool ReplacementPathOf(const char* path, char* buffer, uint32_t size);

// Removes what an interrupted write of the INI file at `path` left beside
// it (ReplacementPathOf), under the lock of that file's writers, so that no
// write in progress loses its new file. Done when nothing is left.
Status RemoveWriteLeftover(const char* path);

// --- per-user data protection ---------------------------------------------

// The marker in front of a value protected on this platform.
extern const char kProtectionMarker[];

// Protects the bytes for the current user on this computer, bound to
// `context` so that a protected value moved to another place does not open.
// The protected length, or 0 on failure (`status` says why) or when it does
// not fit `capacity`.
uint32_t ProtectForUser(const void* data, uint32_t length, const char* context, uint8_t* out,
                        uint32_t capacity, Status* status);

// The clear length, or 0 when the value cannot be unprotected here (another
// user or computer, another context, damaged, no key of this user's) or does
// not fit `capacity`. `status` is a failure when a 0 came from a request of
// the system that failed (a key that is there but could not be read): then
// the value itself may be sound.
uint32_t UnprotectForUser(const uint8_t* data, uint32_t length, const char* context, void* out,
                          uint32_t capacity, Status* status);

// Where the user's protection key lives, and whether it may be used. On
// Windows the system keeps the user's key itself: kNotUsed.
enum class KeyState {
  kNotUsed,
  kAbsent,      // no key yet: the first protection makes one
  kAccepted,    // a key that only its user may read, in a directory only they may change
  kRefused,     // there, but refused: another's, readable or changeable by others, not
                // a regular file of 32 bytes, or a directory that is not private
  kUnreadable,  // the system would not say (`status` says why)
};
// `file` receives the key file's path, `leftover` the file that a creation
// of the key killed on the way leaves (each empty for kNotUsed).
KeyState CheckProtectionKey(char* file, uint32_t fileSize, char* leftover, uint32_t leftoverSize,
                            Status* status);

// Removes what an interrupted creation of the key left, under the lock of
// the key's creators. Done when nothing is left.
Status RemoveProtectionKeyLeftover();

// While one lives, this thread reads the user's key once for all its
// protections and unprotections (POSIX; on Windows the system keeps the
// key, and this does nothing): a save that opens the stored password to
// compare and protects a new one asks for the key once. The key is wiped
// when the last hold of the thread ends; nothing is kept between requests.
class ProtectionKeyHold {
 public:
  ProtectionKeyHold();
  ~ProtectionKeyHold();
  ProtectionKeyHold(const ProtectionKeyHold&) = delete;
  ProtectionKeyHold& operator=(const ProtectionKeyHold&) = delete;
};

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

// Seconds since 1970-01-01 00:00:00 UTC.
int64_t CurrentUnixTime();

void SleepMilliseconds(uint32_t milliseconds);

// Raises a debug break only while a debugger is attached; without one a
// break would end the host process.
void BreakIfDebuggerAttached();

}  // namespace platform
}  // namespace kavri

#endif  // KAVRI_PLATFORM_PLATFORM_H_

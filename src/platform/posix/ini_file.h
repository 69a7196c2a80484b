// The INI reader and writer of the POSIX layer. They give the answers of the
// Win32 profile functions (GetPrivateProfileStringA, GetPrivateProfileIntA,
// WritePrivateProfileStringA) on the same file, allocate no memory, and take
// paths the system understands (slashes).
#ifndef KAVRI_PLATFORM_POSIX_INI_FILE_H_
#define KAVRI_PLATFORM_POSIX_INI_FILE_H_

#include <cstdint>

#include "platform/platform.h"

namespace kavri {
namespace platform {
namespace ini {

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* path);

uint32_t GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                              const char* path);

// Keys of one section with one read of the file; see
// platform::ReadProfileValues. A data file (one of the module's own) is
// never reached through a symbolic link; the registry file the host names
// is.
ProfileRead ReadValues(const char* section, ProfileRequest* requests, uint32_t count,
                       const char* path, bool dataFile);

// ReadValues of the data file at `relative` below the directory, with no
// symbolic link followed on the way (posix::OpenBelow).
ProfileRead ReadValuesBelow(int directory, const char* relative, const char* section,
                            ProfileRequest* requests, uint32_t count);

// Replaces the file atomically and durably (a new file in the same
// directory, then rename, each flushed) and serialises the writers of one
// directory, in threads and in processes, waiting kLockWaitMilliseconds at most
// for the others; see platform::WriteProfileValues. `knownMissing`: the
// caller knows the file to be missing, and it is not looked for before the
// lock (platform::WriteNewProfileValues).
bool WriteValues(const char* section, const ProfileChange* changes, uint32_t count,
                 const char* path, bool knownMissing);

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* path);

// The new file that a write of `path` builds beside it; see
// platform::ReplacementPathOf.
bool ReplacementPath(const char* path, char* buffer, uint32_t size);

// Removes that file under the writers' lock; see
// platform::RemoveWriteLeftover.
bool RemoveLeftover(const char* path);

}  // namespace ini
}  // namespace platform
}  // namespace kavri

#endif  // KAVRI_PLATFORM_POSIX_INI_FILE_H_

// The INI writer of the POSIX layer. It gives the answers of the Win32
// profile function WritePrivateProfileStringA on the same file, allocates
// no memory, and takes paths the system understands (slashes).
#ifndef KAVRI_PLATFORM_POSIX_INI_WRITER_H_
#define KAVRI_PLATFORM_POSIX_INI_WRITER_H_

#include <cstdint>

#include "platform/platform.h"

namespace kavri {
namespace platform {
namespace ini {

// Replaces the file atomically and durably (a new file in the same
// directory, then rename, each flushed) and serialises the writers of one
// directory, in threads and in processes, waiting kLockWaitMilliseconds at most
// for the others; see platform::WriteProfileValues. `knownMissing`: the
// caller knows the file to be missing, and it is not looked for before the
// lock (platform::WriteNewProfileValues).
Status WriteValues(const char* section, const ProfileChange* changes, uint32_t count,
                   const char* path, bool knownMissing);

Status WritePrivateProfileString(const char* section, const char* key, const char* value,
                                 const char* path);

// The new file that a write of `path` builds beside it; see
// platform::ReplacementPathOf.
bool ReplacementPath(const char* path, char* buffer, uint32_t size);

// Removes that file under the writers' lock; see
// platform::RemoveWriteLeftover.
Status RemoveLeftover(const char* path);

}  // namespace ini
}  // namespace platform
}  // namespace kavri

#endif  // KAVRI_PLATFORM_POSIX_INI_WRITER_H_

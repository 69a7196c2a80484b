// The INI reader of the POSIX layer. It gives the answers of the Win32
// profile functions (GetPrivateProfileStringA, GetPrivateProfileIntA) on the
// same file, allocates no memory, and takes paths the system understands
// (slashes).
#ifndef KAVRI_PLATFORM_POSIX_INI_READER_H_
#define KAVRI_PLATFORM_POSIX_INI_READER_H_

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
                       const char* path, bool dataFile, Status* status);

// ReadValues of the data file at `relative` below the directory, with no
// symbolic link followed on the way (posix::OpenBelow).
ProfileRead ReadValuesBelow(int directory, const char* relative, const char* section,
                            ProfileRequest* requests, uint32_t count, Status* status);

}  // namespace ini
}  // namespace platform
}  // namespace kavri

#endif  // KAVRI_PLATFORM_POSIX_INI_READER_H_

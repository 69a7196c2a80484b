// The sizes that the module's texts keep to, on every system.
#ifndef KAVRI_PLATFORM_LIMITS_H_
#define KAVRI_PLATFORM_LIMITS_H_

#include <cstddef>

namespace kavri {

// A path with its terminator: at most 259 characters, as Win32's MAX_PATH.
constexpr size_t kPathBufferSize = 260;

// How long any lock of the module's (the installation's, a data file's, an
// INI file's writers') is waited for before the operation answers 0. Honest
// work holds a lock for milliseconds, so that only a holder that makes no
// progress (a stopped process) is ever waited out; the bound keeps such a
// holder from stopping the host for good.
constexpr unsigned kLockWaitMilliseconds = 10000;

}  // namespace kavri

#endif  // KAVRI_PLATFORM_LIMITS_H_

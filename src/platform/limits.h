// The sizes that the module's texts keep to, on every system.
#ifndef KAVRI_PLATFORM_LIMITS_H_
#define KAVRI_PLATFORM_LIMITS_H_

#include <cstddef>

namespace kavri {

// A path with its terminator: at most 259 characters, as Win32's MAX_PATH.
constexpr size_t kPathBufferSize = 260;

}  // namespace kavri

#endif  // KAVRI_PLATFORM_LIMITS_H_

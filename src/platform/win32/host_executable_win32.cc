// The executable of the process. Kept apart so that tests can link a
// stand-in that names a host directory of their own.
#include <windows.h>

#include "platform/platform.h"

namespace kavri {
namespace platform {

uint32_t GetHostExecutableFileName(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  // The handle of no name is the executable, not this library. A name cut
  // to the buffer comes back as `size` (older systems leave it unended).
  DWORD length = GetModuleFileNameA(nullptr, buffer, size);
  if (length == 0 || length >= size) buffer[0] = '\0';
  return length >= size ? size : length;
}

}  // namespace platform
}  // namespace kavri

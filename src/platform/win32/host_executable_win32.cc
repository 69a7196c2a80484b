// The executable of the process. Kept apart so that tests can link a
// stand-in that names a host directory of their own.
#include <windows.h>

#include "platform/platform.h"

namespace kavri {
namespace platform {

uint32_t GetHostExecutableFileName(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  // The handle of no name is the executable, not this library.
  DWORD length = GetModuleFileNameA(GetModuleHandleA(nullptr), buffer, size);
  if (length >= size) length = size - 1;  // older systems do not terminate a cut name
  buffer[length] = '\0';
  return length;
}

}  // namespace platform
}  // namespace kavri

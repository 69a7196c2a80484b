// The executable of the process, from /proc. Kept apart so that tests can
// link a stand-in that names a host directory of their own.
#include <unistd.h>

#include "platform/platform.h"

namespace kavri {
namespace platform {

uint32_t GetHostExecutableFileName(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  // readlink does not terminate the name; like GetModuleFileNameA, a name
  // longer than the buffer is cut.
  char full[4096];
  ssize_t length = readlink("/proc/self/exe", full, sizeof full - 1);
  if (length <= 0) {
    buffer[0] = '\0';
    return 0;
  }
  uint32_t stored =
      static_cast<uint32_t>(length) < size - 1 ? static_cast<uint32_t>(length) : size - 1;
  for (uint32_t i = 0; i < stored; ++i) buffer[i] = full[i];
  buffer[stored] = '\0';
  return stored;
}

}  // namespace platform
}  // namespace kavri

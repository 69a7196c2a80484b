// The executable of the process, from /proc. Kept apart so that tests can
// link a stand-in that names a host directory of their own.
#include "platform/platform.h"
#include "platform/posix/file_io.h"

namespace kavri {
namespace platform {

uint32_t GetHostExecutableFileName(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  // readlink does not terminate the name, and cuts a long one silently: a
  // name that fills the buffer may have been cut.
  char full[4096];
  ssize_t length =
      posix::Call(&posix::SystemCallTable::readlink, "/proc/self/exe", full, sizeof full);
  if (length <= 0) return 0;
  if (static_cast<size_t>(length) >= sizeof full || static_cast<uint32_t>(length) > size - 1) {
    return size;
  }
  for (ssize_t i = 0; i < length; ++i) buffer[i] = full[i];
  buffer[length] = '\0';
  return static_cast<uint32_t>(length);
}

}  // namespace platform
}  // namespace kavri

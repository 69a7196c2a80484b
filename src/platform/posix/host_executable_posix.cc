// The executable of the process, from /proc, looked up once: it does not
// change while the process lives. Kept apart so that tests can link a
// stand-in that names a host directory of their own.
#include <string.h>

#include "platform/platform.h"
#include "platform/posix/file_io.h"

namespace kavri {
namespace platform {

namespace {

struct ExecutableName {
  char text[4096];
  ssize_t length;  // -1: it cannot be had; sizeof text: too long
};

ExecutableName ReadExecutableName() {
  ExecutableName name = {};
  // readlink does not terminate the name, and cuts a long one silently: a
  // name that fills the buffer may have been cut.
  name.length =
      posix::Call(&posix::SystemCallTable::readlink, "/proc/self/exe", name.text, sizeof name.text);
  if (name.length <= 0) name.length = -1;
  return name;
}

}  // namespace

uint32_t GetHostExecutableFileName(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  // Initialised once, by the first caller; others wait for it.
  static const ExecutableName name = ReadExecutableName();
  buffer[0] = '\0';
  if (name.length < 0) return 0;
  if (static_cast<size_t>(name.length) >= sizeof name.text ||
      static_cast<uint32_t>(name.length) > size - 1) {
    return size;
  }
  memcpy(buffer, name.text, static_cast<size_t>(name.length));
  buffer[name.length] = '\0';
  return static_cast<uint32_t>(name.length);
}

}  // namespace platform
}  // namespace kavri

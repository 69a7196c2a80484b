#include "support/host_executable_seam.h"

#include <cstring>
#include <mutex>

#include "platform/platform.h"

namespace kavri {
namespace test {
namespace {
std::mutex g_mutex;
std::string& FileName() {
  static std::string fileName = "C:\\Host\\host.exe";
  return fileName;
}
}  // namespace

void SetHostExecutableFileName(const std::string& fileName) {
  std::lock_guard<std::mutex> lock(g_mutex);
  FileName() = fileName;
}

}  // namespace test

namespace platform {

uint32_t GetHostExecutableFileName(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  std::lock_guard<std::mutex> lock(test::g_mutex);
  const std::string& name = test::FileName();
  // As the platform's own: a name that does not fit is not cut.
  buffer[0] = '\0';
  if (name.size() > size - 1) return size;
  uint32_t length = static_cast<uint32_t>(name.size());
  memcpy(buffer, name.data(), length);
  buffer[length] = '\0';
  return length;
}

}  // namespace platform
}  // namespace kavri

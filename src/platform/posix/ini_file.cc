#include "platform/posix/ini_file.h"

namespace kavri {
namespace platform {
namespace ini {

uint32_t GetPrivateProfileString(const char*, const char*, const char* defaultValue, char* buffer,
                                 uint32_t size, const char*) {
  if (buffer == nullptr || size == 0) return 0;
  uint32_t i = 0;
  for (; defaultValue != nullptr && defaultValue[i] != '\0' && i + 1 < size; ++i) {
    buffer[i] = defaultValue[i];
  }
  buffer[i] = '\0';
  return i;
}

uint32_t GetPrivateProfileInt(const char*, const char*, int32_t defaultValue, const char*) {
  return static_cast<uint32_t>(defaultValue);
}

bool WritePrivateProfileString(const char*, const char*, const char*, const char*) {
  return false;
}

}  // namespace ini
}  // namespace platform
}  // namespace kavri

// A module path turned into one the system takes: each backslash becomes a
// slash. The module's paths hold at most 259 characters.
#ifndef KAVRI_PLATFORM_POSIX_NATIVE_PATH_H_
#define KAVRI_PLATFORM_POSIX_NATIVE_PATH_H_

#include <cstddef>

namespace kavri {
namespace platform {

class NativePath {
 public:
  static constexpr size_t kCapacity = 260;

  // False, with an empty path, for null, empty or too long a path.
  bool Assign(const char* path) {
    text_[0] = '\0';
    if (path == nullptr || path[0] == '\0') return false;
    size_t i = 0;
    for (; path[i] != '\0'; ++i) {
      if (i + 1 >= kCapacity) {
        text_[0] = '\0';
        return false;
      }
      text_[i] = path[i] == '\\' ? '/' : path[i];
    }
    text_[i] = '\0';
    return true;
  }

  const char* c_str() const { return text_; }

 private:
  char text_[kCapacity] = {};
};

}  // namespace platform
}  // namespace kavri

#endif  // KAVRI_PLATFORM_POSIX_NATIVE_PATH_H_

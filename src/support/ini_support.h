// Single values of INI files below the host directory, and the directory of
// one account.
#ifndef KAVRI_SUPPORT_INI_SUPPORT_H_
#define KAVRI_SUPPORT_INI_SUPPORT_H_

#include <cstdint>

#include "platform/platform.h"
#include "runtime/registry_file_path.h"

namespace kavri {

// A mix-in of the component class `Component`, which also derives from
// CFileSupport<Component> and CFormatSupport<Component>. It holds nothing.
template <class Component>
class CIniSupport {
 public:
  virtual ~CIniSupport() = default;

  // Config\Users\<accountNumber> below the host directory.
  int32_t GetUserDirectory(uint32_t accountNumber, char* buffer, int32_t size) {
    char relative[kPathBufferSize];
    if (Self().SmartStringFormat(relative, sizeof relative, 0, "%s\\%u", "Config\\Users",
                                 accountNumber) == 0) {
      return 0;
    }
    return Self().ResolvePath(relative, buffer, size);
  }

  // Stores the key's number in *output when the key is present, and leaves
  // *output alone when it is missing. 0 only when the file name cannot be
  // resolved.
  template <class Int32>
  int32_t ReadIniInt(const char* file, const char* section, const char* key, Int32* output) {
    static_assert(sizeof(Int32) == 4, "a 32-bit output");
    char path[kPathBufferSize];
    if (Resolve(file, path) == 0) return 0;
    if (output == nullptr) return 1;
    // A missing key gives the default: two different defaults tell it apart
    // from a present value.
    uint32_t withZero = platform::ReadProfileInt(section, key, 0, path);
    uint32_t withOne = platform::ReadProfileInt(section, key, 1, path);
    if (withZero == withOne) *output = static_cast<Int32>(withZero);
    return 1;
  }

  // 1 when a non-empty value was stored (cut to size - 1 characters); a
  // missing key and an empty value both leave the empty text and give 0.
  int32_t ReadIniString(const char* file, const char* section, const char* key, char* buffer,
                        int32_t size) {
    if (file == nullptr || section == nullptr || key == nullptr || buffer == nullptr || size <= 0) {
      return 0;
    }
    char path[kPathBufferSize];
    if (Resolve(file, path) == 0) return 0;
    uint32_t stored =
        platform::ReadProfileString(section, key, "", buffer, static_cast<uint32_t>(size), path);
    return stored > 0 ? 1 : 0;
  }

  int32_t WriteIniInt(const char* file, const char* section, const char* key, int32_t value) {
    char text[512];
    Self().SmartStringFormat(text, sizeof text, 0, "%d", value);
    return WriteValue(file, section, key, text);
  }

  int32_t WriteIniUInt(const char* file, const char* section, const char* key, uint32_t value) {
    char text[512];
    Self().SmartStringFormat(text, sizeof text, 0, "%u", value);
    return WriteValue(file, section, key, text);
  }

  // A value with a line break is refused (0, nothing written): it would add
  // lines, and so keys or sections, to the file. 1 otherwise, whether or not
  // the system's write succeeded.
  int32_t WriteIniString(const char* file, const char* section, const char* key,
                         const char* value) {
    if (value == nullptr || HasLineBreak(value)) return 0;
    return WriteValue(file, section, key, value);
  }

 private:
  // Writes the text as the key's value; 0, with nothing written, when the
  // file name cannot be resolved or a name is missing.
  int32_t WriteValue(const char* file, const char* section, const char* key, const char* text) {
    char path[kPathBufferSize];
    if (!CanWrite(section, key) || Resolve(file, path) == 0) return 0;
    platform::WriteProfileValue(section, key, text, path);
    return 1;
  }

  static bool HasLineBreak(const char* text) {
    for (; *text != '\0'; ++text) {
      if (*text == '\r' || *text == '\n') return true;
    }
    return false;
  }

  int32_t Resolve(const char* file, char (&path)[kPathBufferSize]) {
    path[0] = '\0';
    return Self().ResolvePath(file, path, kPathBufferSize);
  }

  // A null section or key would make the system's write delete a whole
  // section or key instead of setting one.
  static bool CanWrite(const char* section, const char* key) {
    return section != nullptr && key != nullptr;
  }

  Component& Self() { return static_cast<Component&>(*this); }
};

}  // namespace kavri

#endif  // KAVRI_SUPPORT_INI_SUPPORT_H_

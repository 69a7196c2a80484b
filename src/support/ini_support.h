// Single values of INI files below the host directory, and the directory of
// one account.
#ifndef KAVRI_SUPPORT_INI_SUPPORT_H_
#define KAVRI_SUPPORT_INI_SUPPORT_H_

#include <cstdint>

#include "platform/limits.h"
#include "platform/platform.h"
#include "support/component_logger.h"

namespace kavri {

// A mix-in of the component class `Component`, which also derives from
// CFileSupport<Component> and CFormatSupport<Component>. It holds nothing.
template <class Component>
class CIniSupport {
 public:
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
  // *output alone when it is missing. 0 when the file name cannot be
  // resolved, or the file is there but could not be read.
  template <class Int32>
  int32_t ReadIniInt(const char* file, const char* section, const char* key, Int32* output) {
    static_assert(sizeof(Int32) == 4, "a 32-bit output");
    char path[kPathBufferSize];
    if (Resolve(file, path) == 0) return 0;
    if (output == nullptr) return 1;
    platform::ProfileRequest request = {key, nullptr, 0, 0, platform::ProfileRead::kMissing};
    if (ReadValues("ReadIniInt", path, section, &request, 1) == 0) return 0;
    if (request.found == platform::ProfileRead::kPresent) {
      *output = static_cast<Int32>(request.number);
    }
    return 1;
  }

  // Stores the key's text, cut to size - 1 characters, or the empty text
  // when the key is missing: 1 when a non-empty text was stored. 0 for a
  // null argument or size <= 0 (buffer untouched), when the file name
  // cannot be resolved, for a missing key or an empty value, and when the
  // file is there but could not be read (the empty text, reported).
  int32_t ReadIniString(const char* file, const char* section, const char* key, char* buffer,
                        int32_t size) {
    if (file == nullptr || section == nullptr || key == nullptr || buffer == nullptr || size <= 0) {
      return 0;
    }
    char path[kPathBufferSize];
    if (Resolve(file, path) == 0) return 0;
    platform::ProfileRequest request = {key, buffer, static_cast<uint32_t>(size), 0,
                                        platform::ProfileRead::kMissing};
    return ReadValues("ReadIniString", path, section, &request, 1) == 1 && buffer[0] != '\0' ? 1
                                                                                             : 0;
  }

  // Several keys of one section with one read of the file: each request's
  // `found` tells what was found. 0 when the file name cannot be resolved,
  // or the file is there but could not be read.
  int32_t ReadIniValues(const char* file, const char* section, platform::ProfileRequest* requests,
                        uint32_t count) {
    char path[kPathBufferSize];
    if (file == nullptr || section == nullptr || Resolve(file, path) == 0) return 0;
    return ReadValues("ReadIniValues", path, section, requests, count);
  }

  // Several keys of one section in one replacement of the file (at most
  // platform::kMaxProfileChanges):
  // 1 only when every key holds its value in the file. A change refused (a
  // line break, no value) is reported, and the others are made; a section
  // whose name holds a line break takes none.
  int32_t WriteIniValues(const char* file, const char* section,
                         const platform::ProfileChange* changes, uint32_t count) {
    char path[kPathBufferSize];
    if (file == nullptr || section == nullptr || count > platform::kMaxProfileChanges ||
        Resolve(file, path) == 0 || !IsWritable("WriteIniValues", section, "", "")) {
      return 0;
    }
    platform::ProfileChange accepted[platform::kMaxProfileChanges];
    uint32_t acceptedCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const platform::ProfileChange& change = changes[i];
      // A resolver's value is the module's own.
      const char* value = change.resolve != nullptr ? "" : change.value;
      if (change.key != nullptr && value != nullptr &&
          IsWritable("WriteIniValues", section, change.key, value)) {
        accepted[acceptedCount++] = change;
      }
    }
    if (acceptedCount == 0) return 0;
    const platform::Status status =
        platform::WriteProfileValues(section, accepted, acceptedCount, path);
    if (!status.IsOk()) {
      Self().ReportFileError("WriteIniValues", "write", path, status);
      return 0;
    }
    return acceptedCount == count ? 1 : 0;
  }

  // The writes answer 1 only when the key holds the value in the file.
  int32_t WriteIniInt(const char* file, const char* section, const char* key, int32_t value) {
    char text[512];
    Self().SmartStringFormat(text, sizeof text, 0, "%d", value);
    return WriteValue("WriteIniInt", file, section, key, text);
  }

  int32_t WriteIniUInt(const char* file, const char* section, const char* key, uint32_t value) {
    char text[512];
    Self().SmartStringFormat(text, sizeof text, 0, "%u", value);
    return WriteValue("WriteIniUInt", file, section, key, text);
  }

  // A value with a line break is refused (0, nothing written), as every
  // name with one is (IsWritable).
  int32_t WriteIniString(const char* file, const char* section, const char* key,
                         const char* value) {
    if (value == nullptr) return 0;
    return WriteValue("WriteIniString", file, section, key, value);
  }

 private:
  // Writes the text as the key's value; 0, with nothing written, when the
  // file name cannot be resolved, a name is missing (the system's write
  // would delete a whole section or key instead of setting one) or a line
  // break is refused, and 0 with an error line when the system's write
  // failed.
  int32_t WriteValue(const char* operation, const char* file, const char* section, const char* key,
                     const char* text) {
    char path[kPathBufferSize];
    if (section == nullptr || key == nullptr || !IsWritable(operation, section, key, text) ||
        Resolve(file, path) == 0) {
      return 0;
    }
    const platform::Status status = platform::WriteProfileValue(section, key, text, path);
    if (!status.IsOk()) {
      Self().ReportFileError(operation, "write", path, status);
      return 0;
    }
    return 1;
  }

  int32_t ReadValues(const char* operation, const char* path, const char* section,
                     platform::ProfileRequest* requests, uint32_t count) {
    platform::Status status;
    if (platform::ReadProfileValues(section, requests, count, path, &status) ==
        platform::ProfileRead::kFailed) {
      Self().ReportFileError(operation, "read", path, status);
      return 0;
    }
    return 1;
  }

  int32_t Resolve(const char* file, char (&path)[kPathBufferSize]) {
    path[0] = '\0';
    return Self().ResolvePath(file, path, kPathBufferSize);
  }

  // The one place of the rule on line breaks, which every write of a name
  // or value the component did not make itself passes: a line break in the
  // section's name, a key or a value would add a line to the file, and with
  // it a key or a section that no caller meant. False, with an error line of
  // `operation` that names what held one (a name only when it holds none).
  bool IsWritable(const char* operation, const char* section, const char* key, const char* value) {
    const bool sectionBroken = HasLineBreak(section);
    const bool keyBroken = HasLineBreak(key);
    const char* broken = sectionBroken         ? "the section's name"
                         : keyBroken           ? "the key"
                         : HasLineBreak(value) ? "the value"
                                               : nullptr;
    if (broken == nullptr) return true;
    LoggerOf(Self()).LogError("%s Fail! [%s] %s: %s holds a line break", operation,
                              sectionBroken ? "" : section, sectionBroken || keyBroken ? "" : key,
                              broken);
    return false;
  }

  static bool HasLineBreak(const char* text) {
    for (; *text != '\0'; ++text) {
      if (*text == '\r' || *text == '\n') return true;
    }
    return false;
  }

  Component& Self() { return static_cast<Component&>(*this); }
};

}  // namespace kavri

#endif  // KAVRI_SUPPORT_INI_SUPPORT_H_

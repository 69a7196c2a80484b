// Formatting and copying into fixed buffers. A text that does not fit is
// refused and reported through the owning component's logger: a path or a
// value cut short could name another file or another number.
#ifndef KAVRI_SUPPORT_FORMAT_SUPPORT_H_
#define KAVRI_SUPPORT_FORMAT_SUPPORT_H_

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/debug_out.h"
#include "support/component_logger.h"

namespace kavri {

// A mix-in of the component class `Component`, whose logger it reports
// through (LoggerOf). It holds nothing itself.
template <class Component>
class CFormatSupport {
 public:
  // Formats into the buffer. 1 when the text fits (size - 1 characters at
  // most) or truncation is allowed; else 0 with the text cut and reported.
  // 0, untouched and unreported, for a null buffer or format or size <= 0.
  int32_t SmartStringFormat(char* buffer, int32_t size, int32_t allowTruncation, const char* format,
                            ...) __attribute__((format(printf, 5, 6))) {
    if (buffer == nullptr || size <= 0 || format == nullptr) return 0;
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(buffer, static_cast<size_t>(size), format, arguments);
    va_end(arguments);
    if (length >= 0 && length <= size - 1) return 1;
    if (length < 0) buffer[0] = '\0';
    if (allowTruncation != 0) return 1;
    LoggerOf(Self()).LogError("SmartStringFormat Overflow! Result:%s", buffer);
    return 0;
  }

  // Copies the source with its terminator when it fits; 0 otherwise.
  int32_t SafeStringCopy(char* buffer, int32_t size, const char* source) {
    if (buffer == nullptr || size <= 0 || source == nullptr) return 0;
    if (StringCheck(source, static_cast<uint32_t>(size)) == 0) return 0;
    memcpy(buffer, source, strlen(source) + 1);
    return 1;
  }

  // 1 when the source's length is less than size; else 0 and two error lines.
  int32_t StringCheck(const char* source, uint32_t size) {
    size_t length = strlen(source);
    if (length < size) return 1;
    LoggerOf(Self()).LogError("StringCheck Fail: Pointer:%s Len:%d(%d)\n",
                              FormatPointer(source, true).text, static_cast<int>(length),
                              static_cast<int>(size));
    LoggerOf(Self()).LogError("%s", source);
    return 0;
  }

 private:
  Component& Self() { return static_cast<Component&>(*this); }
};

}  // namespace kavri

#endif  // KAVRI_SUPPORT_FORMAT_SUPPORT_H_

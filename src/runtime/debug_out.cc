/*
 * Formats diagnostic text in local buffers, with no mutable state shared between calls.
 */
#include "runtime/debug_out.h"

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace kavri {

void DebugOut(const char* format, ...) {
  char line[1024] = {};
  va_list arguments;
  va_start(arguments, format);
  // Writes at most 1023 characters and the terminator; a longer text is cut.
  vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  platform::WriteDebugText(line);
}

PointerText FormatPointer(const void* pointer, bool upperCase) {
  static const char kLower[] = "0123456789abcdef";
  static const char kUpper[] = "0123456789ABCDEF";
  const char* digits = upperCase ? kUpper : kLower;
  // Returned by value: text read from the temporary lasts only to the end of the caller's full
  // expression.
  PointerText result;
  uintptr_t value = reinterpret_cast<uintptr_t>(pointer);
  const size_t count = 2 * sizeof(void*);
  for (size_t i = 0; i < count; ++i) {
    // The lowest digit comes out first, so the text fills from the right: 0x2b puts b last, 2
    // before it, then zeros.
    result.text[count - 1 - i] = digits[value & 0xF];
    value >>= 4;
  }
  result.text[count] = '\0';
  return result;
}

}  // namespace kavri

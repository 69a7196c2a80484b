// Module-level diagnostic lines: one formatted text of at most 1023
// characters per call to the debugger output channel, nothing added.
#ifndef KAVRI_RUNTIME_DEBUG_OUT_H_
#define KAVRI_RUNTIME_DEBUG_OUT_H_

#include <cstddef>
#include <cstdint>

namespace kavri {

void DebugOut(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A pointer as every target prints it: all the digits of the pointer's
// width with leading zeros, so that 32-bit and 64-bit lines line up and %p's
// differences between C runtimes do not show.
struct PointerText {
  char text[2 * sizeof(void*) + 1];
};
PointerText FormatPointer(const void* pointer, bool upperCase);

}  // namespace kavri

#endif  // KAVRI_RUNTIME_DEBUG_OUT_H_

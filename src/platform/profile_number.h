// The number in a profile value, as the Windows functions read it
// (GetPrivateProfileIntA), on every platform: what a reader of a key takes
// it for, and so what a writer that decides by the stored number must take
// it for too.
#ifndef KAVRI_PLATFORM_PROFILE_NUMBER_H_
#define KAVRI_PLATFORM_PROFILE_NUMBER_H_

#include <cstdint>

namespace kavri {
namespace platform {

// GetPrivateProfileIntA reads the value through a buffer of 30 characters:
// digits past the 29th are not seen.
constexpr uint32_t kNumberTextSize = 30;

// The Windows runtime's string-to-integer conversion in base 0: blanks (any
// control character), a sign, the lower-case prefixes 0x, 0o and 0b, digits
// until the first that is not one, and wrap-around modulo 2^32.
inline uint32_t ProfileNumber(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != '\0' && *p <= ' ') ++p;
  bool negative = false;
  if (*p == '+') {
    ++p;
  } else if (*p == '-') {
    negative = true;
    ++p;
  }
  uint32_t base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'o' || p[1] == 'b')) {
    base = p[1] == 'x' ? 16 : p[1] == 'o' ? 8 : 2;
    p += 2;
  }
  uint32_t total = 0;
  for (;; ++p) {
    uint32_t digit;
    if (*p >= '0' && *p <= '9') {
      digit = *p - '0';
    } else if (*p >= 'a' && *p <= 'z') {
      digit = *p - 'a' + 10u;
    } else if (*p >= 'A' && *p <= 'Z') {
      digit = *p - 'A' + 10u;
    } else {
      break;
    }
    if (digit >= base) break;
    total = total * base + digit;  // unsigned: wraps modulo 2^32
  }
  return negative ? 0u - total : total;
}

// The number of a stored value cut as the reader cuts it.
inline uint32_t StoredProfileNumber(const char* value) {
  char text[kNumberTextSize];
  uint32_t length = 0;
  while (length < kNumberTextSize - 1 && value[length] != '\0') {
    text[length] = value[length];
    ++length;
  }
  text[length] = '\0';
  return ProfileNumber(text);
}

}  // namespace platform
}  // namespace kavri

#endif  // KAVRI_PLATFORM_PROFILE_NUMBER_H_

// URL-safe Base64 without padding ('-' and '_' for '+' and '/').
#ifndef KAVRI_SUPPORT_BASE64_URL_H_
#define KAVRI_SUPPORT_BASE64_URL_H_

#include <cstddef>
#include <cstdint>

namespace kavri {

// The text of `length` bytes and its terminator, when it fits `size`; the
// text's length, or 0 when it does not fit.
size_t Base64UrlEncode(const uint8_t* data, size_t length, char* text, size_t size);

// The bytes of a text of `length` characters when the text is well formed
// and they fit `capacity`; their number, or 0 otherwise.
size_t Base64UrlDecode(const char* text, size_t length, uint8_t* data, size_t capacity);

}  // namespace kavri

#endif  // KAVRI_SUPPORT_BASE64_URL_H_

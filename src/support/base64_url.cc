/*
 * Converts bytes to URL-safe Base64 text and back, three bytes to four characters at a time,
 * checking the output's size before the first write; a result of 0 means failure or empty input.
 */
#include "support/base64_url.h"

namespace kavri {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int ValueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

size_t Base64UrlEncode(const uint8_t* data, size_t length, char* text, size_t size) {
  // A tail of one or two bytes takes one character more than it has bytes: 4 bytes need 4 + 2 = 6.
  size_t needed = length / 3 * 4 + (length % 3 == 0 ? 0 : length % 3 + 1);
  if (needed + 1 > size) return 0;
  size_t out = 0;
  for (size_t i = 0; i < length; i += 3) {
    uint32_t group = static_cast<uint32_t>(data[i]) << 16;
    if (i + 1 < length) group |= static_cast<uint32_t>(data[i + 1]) << 8;
    if (i + 2 < length) group |= data[i + 2];
    size_t characters = length - i >= 3 ? 4 : length - i + 1;
    for (size_t c = 0; c < characters; ++c) text[out++] = kAlphabet[(group >> (18 - 6 * c)) & 63];
  }
  text[out] = '\0';
  return out;
}

size_t Base64UrlDecode(const char* text, size_t length, uint8_t* data, size_t capacity) {
  // A last group of one character cannot stand for a byte.
  if (length % 4 == 1) return 0;
  // The encoder's count reversed: 6 characters give 3 + 1 = 4 bytes.
  size_t bytes = length / 4 * 3 + (length % 4 == 0 ? 0 : length % 4 - 1);
  if (bytes > capacity) return 0;
  size_t out = 0;
  for (size_t i = 0; i < length; i += 4) {
    size_t characters = length - i >= 4 ? 4 : length - i;
    uint32_t group = 0;
    for (size_t c = 0; c < 4; ++c) {
      // Places past a short last group count as zero bits, which keeps its bytes at a full group's
      // shifts.
      int value = c < characters ? ValueOf(text[i + c]) : 0;
      // Earlier groups may already be in data here.
      if (value < 0) return 0;
      group = (group << 6) | static_cast<uint32_t>(value);
    }
    for (size_t b = 0; b + 1 < characters; ++b) data[out++] = (group >> (16 - 8 * b)) & 0xFF;
  }
  return out;
}

}  // namespace kavri

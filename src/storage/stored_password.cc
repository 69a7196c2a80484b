#include "storage/stored_password.h"

#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "support/base64_url.h"

namespace kavri {

namespace {

// Binds a protected value to its place in the file: moved to another key it
// does not open.
constexpr char kPasswordContext[] = "ProxySet\\ProxyUserPwd";

constexpr size_t kProtectedBytes = kStoredPasswordSize * 3 / 4;

void CopyCut(const char* text, char* out, size_t size) {
  size_t length = strnlen(text, size - 1);
  memcpy(out, text, length);
  out[length] = '\0';
}

}  // namespace

bool IsProtectedForm(const char* stored) {
  return strncmp(stored, platform::kProtectionMarker, strlen(platform::kProtectionMarker)) == 0;
}

platform::Status ProtectPassword(const char* password, char* stored, size_t storedSize) {
  const size_t markerLength = strlen(platform::kProtectionMarker);
  // No more protected bytes than the Base64 text behind the marker can
  // hold: the encoding then always fits, and a failure is the system's,
  // with its reason.
  const size_t room = (storedSize - markerLength - 1) / 4 * 3;
  uint8_t protectedBytes[kProtectedBytes];
  platform::Status status;
  uint32_t length = platform::ProtectForUser(
      password, static_cast<uint32_t>(strlen(password)), kPasswordContext, protectedBytes,
      static_cast<uint32_t>(room < sizeof protectedBytes ? room : sizeof protectedBytes), &status);
  if (length == 0) return status;
  memcpy(stored, platform::kProtectionMarker, markerLength);
  Base64UrlEncode(protectedBytes, length, stored + markerLength, storedSize - markerLength);
  return platform::Status();
}

platform::Status RecoverPassword(const char* stored, char* password, size_t size) {
  password[0] = '\0';
  if (strncmp(stored, kProtectedFormPrefix, strlen(kProtectedFormPrefix)) != 0) {
    CopyCut(stored, password, size);
    return platform::Status();
  }
  const size_t markerLength = strlen(platform::kProtectionMarker);
  if (strncmp(stored, platform::kProtectionMarker, markerLength) != 0) return platform::Status();
  const char* text = stored + markerLength;
  uint8_t protectedBytes[kProtectedBytes];
  size_t length = Base64UrlDecode(text, strlen(text), protectedBytes, sizeof protectedBytes);
  if (length == 0) return platform::Status();
  char clear[kProtectedBytes];
  platform::Status status;
  uint32_t clearLength =
      platform::UnprotectForUser(protectedBytes, static_cast<uint32_t>(length), kPasswordContext,
                                 clear, sizeof clear - 1, &status);
  clear[clearLength] = '\0';
  CopyCut(clear, password, size);
  platform::WipeMemory(clear, sizeof clear);
  return status;
}

}  // namespace kavri

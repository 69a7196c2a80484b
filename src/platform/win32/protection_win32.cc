// Per-user data protection on Windows: the data-protection API, bound to the
// current user, never prompting; the context is its optional entropy.
#include <windows.h>
// wincrypt.h needs the types of windows.h.
#include <wincrypt.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/win32/file_io_win32.h"
#include "platform/win32/system_calls_win32.h"

namespace kavri {
namespace platform {

const char kProtectionMarker[] = "$kavri$dpapi1$";

namespace {

DATA_BLOB BlobOf(const void* data, uint32_t length) {
  DATA_BLOB blob;
  blob.cbData = length;
  blob.pbData = static_cast<BYTE*>(const_cast<void*>(data));
  return blob;
}

// The answers of an unprotect that found the value unreadable: damaged, or
// protected for another user, machine or place. Any other error is the
// system's own failure, and not taken for such a value.
bool IsNotThisUsersValue(DWORD error) {
  return error == ERROR_INVALID_DATA || error == static_cast<DWORD>(NTE_BAD_DATA) ||
         error == static_cast<DWORD>(NTE_BAD_KEY) || error == static_cast<DWORD>(NTE_BAD_KEY_STATE);
}

// Copies the system's result out and frees it, wiping clear data first.
// 0, with the reason, when it does not fit.
uint32_t TakeResult(DATA_BLOB* result, void* out, uint32_t capacity, bool secret, Status* status) {
  uint32_t length = 0;
  if (result->cbData <= capacity) {
    memcpy(out, result->pbData, result->cbData);
    length = result->cbData;
  } else {
    *status = Status::Failure("CryptProtectData", ERROR_INSUFFICIENT_BUFFER);
  }
  if (secret) SecureZeroMemory(result->pbData, result->cbData);
  LocalFree(result->pbData);
  return length;
}

}  // namespace

uint32_t ProtectForUser(const void* data, uint32_t length, const char* context, uint8_t* out,
                        uint32_t capacity, Status* status) {
  DATA_BLOB input = BlobOf(data, length);
  DATA_BLOB entropy = BlobOf(context, static_cast<uint32_t>(strlen(context)));
  DATA_BLOB result = {};
  if (!win32::SystemCalls().CryptProtectData(&input, nullptr, &entropy, nullptr, nullptr,
                                             CRYPTPROTECT_UI_FORBIDDEN, &result)) {
    *status = win32::LastErrorStatus("CryptProtectData");
    return 0;
  }
  return TakeResult(&result, out, capacity, false, status);
}

uint32_t UnprotectForUser(const uint8_t* data, uint32_t length, const char* context, void* out,
                          uint32_t capacity, Status* status) {
  *status = Status();
  DATA_BLOB input = BlobOf(data, length);
  DATA_BLOB entropy = BlobOf(context, static_cast<uint32_t>(strlen(context)));
  DATA_BLOB result = {};
  if (!win32::SystemCalls().CryptUnprotectData(&input, nullptr, &entropy, nullptr, nullptr,
                                               CRYPTPROTECT_UI_FORBIDDEN, &result)) {
    const Status failed = win32::LastErrorStatus("CryptUnprotectData");
    if (!IsNotThisUsersValue(static_cast<DWORD>(failed.Code()))) *status = failed;
    return 0;
  }
  // A value too long for the buffer is no password of this module's.
  Status tooLong;
  return TakeResult(&result, out, capacity, true, &tooLong);
}

// The system keeps each user's key itself.
KeyState CheckProtectionKey(char* file, uint32_t fileSize, char* leftover, uint32_t leftoverSize,
                            Status*) {
  if (fileSize > 0) file[0] = '\0';
  if (leftoverSize > 0) leftover[0] = '\0';
  return KeyState::kNotUsed;
}

Status RemoveProtectionKeyLeftover() { return Status(); }

// The system keeps the user's key.
ProtectionKeyHold::ProtectionKeyHold() {}
ProtectionKeyHold::~ProtectionKeyHold() {}

void WipeMemory(void* memory, uint32_t size) { SecureZeroMemory(memory, size); }

}  // namespace platform
}  // namespace kavri

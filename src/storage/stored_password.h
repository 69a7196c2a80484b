// The form in which the proxy password is stored: never its characters, but
// a marker and the bytes that the platform's per-user protection made of
// them, in URL-safe Base64 without padding.
#ifndef KAVRI_STORAGE_STORED_PASSWORD_H_
#define KAVRI_STORAGE_STORED_PASSWORD_H_

#include <cstddef>

#include "platform/status.h"

namespace kavri {

// Room for the longest stored form, that of a 127-character password, with
// room to spare; longer stored values are cut on reading.
constexpr size_t kStoredPasswordSize = 2048;

// Every marker of the protected form starts so: a value that does, but that
// this platform cannot open, is no password written in clear.
constexpr char kProtectedFormPrefix[] = "$kavri$";

// True for a value in this platform's protected form.
bool IsProtectedForm(const char* stored);

// The stored form of a non-empty password of at most 127 characters, or a
// failure when it cannot be protected. `stored` has room for a marker and
// more.
platform::Status ProtectPassword(const char* password, char* stored, size_t storedSize);

// The password of a stored value, cut to size - 1 characters: empty for an
// empty value or a protected one that cannot be opened here; the value itself
// for a password stored in clear by an earlier version. A failure, with an
// empty password, when the user's key could not be read.
platform::Status RecoverPassword(const char* stored, char* password, size_t size);

}  // namespace kavri

#endif  // KAVRI_STORAGE_STORED_PASSWORD_H_

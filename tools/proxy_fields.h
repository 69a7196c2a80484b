// The proxy settings as the commands read, show, compare and save them.
#ifndef KAVRI_TOOLS_PROXY_FIELDS_H_
#define KAVRI_TOOLS_PROXY_FIELDS_H_

#include <string>
#include <vector>

#include "kavri/client_storage.h"
#include "text_output.h"

namespace kavri {
namespace tool {

// Texts the module stores: 127 characters at most, on one line.
constexpr size_t kMaxProxyText = kProxyTextSize - 1;

std::string ProxyText(const char (&field)[kProxyTextSize]);
void SetProxyText(char (&field)[kProxyTextSize], const std::string& text);

// The module gives type 1 or 2, and leaves the caller's value (0 here) for
// a stored number that is neither.
bool KnownProxyType(const ProxySettings& settings);

// The settings as the module gives them to this user. An answer of 0 (the
// file or the protection key could not be read) is an error naming why.
ProxySettings ReadProxySettings(IClientStorage& storage);

// How WriteProxyFields writes the texts: shown, as JSON strings; or byte
// for byte, for a document that is read back, a text in a Windows code page
// (not UTF-8) as {"hex": ...}.
enum class ProxyTextForm { kShown, kByteForByte };

// useProxy, type (null when unknown), host, port, user, domain,
// passwordSet, and password when `showPassword`.
void WriteProxyFields(JsonWriter& json, const ProxySettings& settings, bool showPassword,
                      ProxyTextForm form);

// The names of the fields in which the settings read back differ from those
// saved.
std::vector<std::string> DifferingProxyFields(const ProxySettings& wanted,
                                              const ProxySettings& stored);

// Why a save was not what it was asked to be: the module's answer, the
// fields not stored, and for the password the reason where the tool can
// tell it.
std::string UnstoredProxyMessage(int32_t answer, const std::vector<std::string>& differing);

// A password saved by a user who is not the installation's owner is
// protected for that user alone: said on standard error.
void WarnOfOtherUsersPassword();

// Whether a password is stored that the module gave this user as none:
// protected by another user or under another key, or damaged. `settings`
// are as the module gave them; the stored value is looked at as the module
// reads it. A command that did not ask to change the password must not
// save over such a one: the module writes the password it is given, and it
// was given none.
bool StoredPasswordUnreadable(const ProxySettings& settings);

// What StoredPasswordUnreadable found, for the messages of the commands that
// refuse to save over it.
extern const char kUnreadablePassword[];

// What a save did to the stored password.
enum class PasswordChange { kKept, kSet, kCleared };

// "kept", "set", "cleared".
const char* PasswordChangeName(PasswordChange change);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_PROXY_FIELDS_H_

/*
 * Turns the fixed-size ProxySettings that the module fills into what the commands print, compare
 * and report. ReadProxySettings gets the struct and throws when the module answers 0;
 * WriteProxyFields prints it through JsonWriter. After a save, DifferingProxyFields compares what
 * was given with what was read back, and its names feed UnstoredProxyMessage.
 * StoredPasswordUnreadable looks past the module at the INI file, to tell no password from one the
 * module gave as none.
 */
#include "proxy_fields.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "host_system.h"
#include "protection_key.h"
#include "secret_input.h"
#include "stored_value.h"
#include "tool_error.h"

namespace kavri {
namespace tool {

// The length is bounded, so a field filled to its last byte without a terminator still ends after
// kMaxProxyText characters.
std::string ProxyText(const char (&field)[kProxyTextSize]) {
  return std::string(field, strnlen(field, kMaxProxyText));
}

void SetProxyText(char (&field)[kProxyTextSize], const std::string& text) {
  // Clearing first removes the tail of a longer earlier text and leaves the last byte zero: of a
  // 130-character text 127 are kept, then the terminator.
  memset(field, 0, sizeof field);
  memcpy(field, text.data(), std::min(text.size(), kMaxProxyText));
}

bool KnownProxyType(const ProxySettings& settings) {
  return settings.ProxyType == 1 || settings.ProxyType == 2;
}

ProxySettings ReadProxySettings(IClientStorage& storage) {
  ProxySettings settings = {};
  if (storage.GetProxySettings(&settings) == 0) {
    // Cleared before the throw, since the caller never receives this struct and cannot wipe it.
    WipeSecret(settings.ProxyUserPwd, sizeof settings.ProxyUserPwd);
    const std::string advice = KeyAdvice(InspectProtectionKey());
    throw OperationFailed("the module could not read the proxy settings" +
                          (advice.empty() ? std::string(" (--verbose shows why)") : ": " + advice));
  }
  return settings;
}

void WriteProxyFields(JsonWriter& json, const ProxySettings& settings, bool showPassword,
                      ProxyTextForm form) {
  auto text = [&json, form](const char* key, const char(&field)[kProxyTextSize]) {
    const std::string value = ProxyText(field);
    json.Key(key);
    if (form == ProxyTextForm::kShown || IsUtf8(value)) {
      json.String(value);
    } else {
      json.BeginObject().Key("hex").String(
          HexText(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
      json.EndObject();
    }
  };
  json.Key("useProxy").Bool(settings.IfUseProxy != 0);
  json.Key("type");
  if (KnownProxyType(settings)) {
    json.Number(static_cast<uint64_t>(settings.ProxyType));
  } else {
    json.Null();
  }
  text("host", settings.ProxyIP);
  json.Key("port").Number(settings.ProxyPort);
  text("user", settings.ProxyUserName);
  text("domain", settings.ProxyDomain);
  json.Key("passwordSet").Bool(settings.ProxyUserPwd[0] != '\0');
  if (showPassword) text("password", settings.ProxyUserPwd);
}

std::vector<std::string> DifferingProxyFields(const ProxySettings& wanted,
                                              const ProxySettings& stored) {
  std::vector<std::string> differing;
  if ((wanted.IfUseProxy != 0) != (stored.IfUseProxy != 0)) differing.push_back("use proxy");
  if (wanted.ProxyType != stored.ProxyType) differing.push_back("type");
  if (wanted.ProxyPort != stored.ProxyPort) differing.push_back("port");
  const struct {
    const char* name;
    const char (&wanted)[kProxyTextSize];
    const char (&stored)[kProxyTextSize];
  } kTexts[] = {{"host", wanted.ProxyIP, stored.ProxyIP},
                {"user", wanted.ProxyUserName, stored.ProxyUserName},
                {"password", wanted.ProxyUserPwd, stored.ProxyUserPwd},
                {"domain", wanted.ProxyDomain, stored.ProxyDomain}};
  for (const auto& text : kTexts) {
    // The comparison stops at the first zero byte, so leftovers behind a terminator do not count
    // as a difference.
    if (strncmp(text.wanted, text.stored, kMaxProxyText) != 0) differing.push_back(text.name);
  }
  return differing;
}

std::string UnstoredProxyMessage(int32_t answer, const std::vector<std::string>& differing) {
  std::string message = answer == 0 ? "the module answered that it could not save the proxy "
                                      "settings"
                                    : "the module answered that it saved the proxy settings";
  bool password = false;
  if (!differing.empty()) {
    message += answer == 0 ? "; read back, these differ from what was given: "
                           : ", but read back these differ from what was given: ";
    for (size_t i = 0; i < differing.size(); ++i) {
      message += (i > 0 ? ", " : "") + differing[i];
      // Must match the name DifferingProxyFields gives, or the advice about the key is lost when
      // the module answered that it saved.
      password = password || differing[i] == "password";
    }
  }
  if (password || answer == 0) {
    const std::string advice = KeyAdvice(InspectProtectionKey());
    // Advice about the key already names the cause, so the hint at --verbose is left out.
    if (!advice.empty()) return message + ". The password was not saved: " + advice;
    if (password) message += ". The password could not be protected for this user";
  }
  return message + " (--verbose shows the module's reason)";
}

const char kUnreadablePassword[] =
    "a password is stored that you cannot read (saved by another user, or under another key)";

bool StoredPasswordUnreadable(const ProxySettings& settings) {
  // A password the module gave is plainly readable; only an empty one needs the look into the
  // file.
  if (settings.ProxyUserPwd[0] != '\0') return false;
  std::string stored;
  std::string why;
  if (!ReadStoredValue(JoinPath(ToolDirectory(), "Config/Info.ini"), "ProxySet", "ProxyUserPwd",
                       &stored, &why)) {
    throw OperationFailed("cannot tell whether a password is stored: " + why);
  }
  const bool unreadable = !stored.empty();
  WipeSecret(&stored[0], stored.size());
  return unreadable;
}

const char* PasswordChangeName(PasswordChange change) {
  switch (change) {
    case PasswordChange::kKept:
      return "kept";
    case PasswordChange::kSet:
      return "set";
    case PasswordChange::kCleared:
      return "cleared";
  }
  return "";
}

void WarnOfOtherUsersPassword() {
  const FileFacts config = LookAt(JoinPath(ToolDirectory(), "Config"));
  // No warning when the owner of Config is the one saving, or when there is no Config to tell the
  // owner from.
  if (!config.exists || config.ownedByUser) return;
  std::cerr << "kavri-storage: warning: the password is protected for " << CurrentUserName()
            << " alone: the host, run by " << config.owner
            << ", reads no password. Set it again as " << config.owner << ".\n";
}

}  // namespace tool
}  // namespace kavri

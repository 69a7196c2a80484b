// The proxy settings of the installation: Config\Info.ini, section ProxySet,
// seven keys, read and written in this order.
#include <cstring>

#include "storage/client_storage.h"
#include "storage/storage_files.h"
#include "storage/stored_password.h"

namespace kavri {

namespace {

constexpr char kSection[] = "ProxySet";

// A field's text up to its terminator, never past its 128 bytes, and cut to
// the 127 characters that a reader can take back.
struct FieldText {
  explicit FieldText(const char (&field)[kProxyTextSize]) {
    size_t length = strnlen(field, kProxyTextSize - 1);
    memcpy(text, field, length);
    text[length] = '\0';
  }
  char text[kProxyTextSize];
};

}  // namespace

int32_t CClientStorage::GetProxySettings(ProxySettings* settings) {
  if (settings == nullptr) return 0;
  settings->Size = sizeof(ProxySettings);

  int32_t useProxy = 0;
  ReadIniInt(kInfoFileName, kSection, "IfUseProxy", &useProxy);
  settings->IfUseProxy = useProxy;

  ReadIniString(kInfoFileName, kSection, "ProxyIP", settings->ProxyIP, kProxyTextSize);

  uint32_t port = 0;
  ReadIniInt(kInfoFileName, kSection, "ProxyPort", &port);
  settings->ProxyPort = static_cast<uint16_t>(port & 0xFFFF);

  ReadIniString(kInfoFileName, kSection, "ProxyUserName", settings->ProxyUserName, kProxyTextSize);

  char stored[kStoredPasswordSize];
  ReadIniString(kInfoFileName, kSection, "ProxyUserPwd", stored, sizeof stored);
  RecoverPassword(stored, settings->ProxyUserPwd, kProxyTextSize);
  platform::WipeMemory(stored, sizeof stored);

  ReadIniString(kInfoFileName, kSection, "ProxyDomain", settings->ProxyDomain, kProxyTextSize);

  // 0 (or nothing) is type 1, 1 is type 2; another stored number leaves the
  // caller's value.
  int32_t type = 0;
  ReadIniInt(kInfoFileName, kSection, "ProxyType", &type);
  if (type == 0) settings->ProxyType = 1;
  if (type == 1) settings->ProxyType = 2;
  return 1;
}

int32_t CClientStorage::SaveProxySettings(const ProxySettings* settings) {
  if (settings == nullptr) return 0;
  WriteIniInt(kInfoFileName, kSection, "IfUseProxy", settings->IfUseProxy != 0 ? 1 : 0);
  WriteIniString(kInfoFileName, kSection, "ProxyIP", FieldText(settings->ProxyIP).text);
  WriteIniInt(kInfoFileName, kSection, "ProxyPort", settings->ProxyPort);
  WriteIniString(kInfoFileName, kSection, "ProxyUserName", FieldText(settings->ProxyUserName).text);

  // The password is never written in clear: when it cannot be protected the
  // stored value stays as it was.
  FieldText password(settings->ProxyUserPwd);
  if (password.text[0] == '\0') {
    WriteIniString(kInfoFileName, kSection, "ProxyUserPwd", "");
  } else {
    char stored[kStoredPasswordSize];
    if (ProtectPassword(password.text, stored, sizeof stored)) {
      WriteIniString(kInfoFileName, kSection, "ProxyUserPwd", stored);
    }
  }
  platform::WipeMemory(password.text, sizeof password.text);

  WriteIniString(kInfoFileName, kSection, "ProxyDomain", FieldText(settings->ProxyDomain).text);
  WriteIniInt(kInfoFileName, kSection, "ProxyType", settings->ProxyType == 2 ? 1 : 0);
  return 1;
}

}  // namespace kavri

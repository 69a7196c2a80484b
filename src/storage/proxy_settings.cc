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
  // Every key is read even after one failed; the answer tells whether all
  // of them could be.
  bool read = true;

  int32_t useProxy = 0;
  read &= ReadIniInt(kInfoFileName, kSection, "IfUseProxy", &useProxy) == 1;
  settings->IfUseProxy = useProxy;

  read &= ReadIniString(kInfoFileName, kSection, "ProxyIP", settings->ProxyIP, kProxyTextSize) == 1;

  uint32_t port = 0;
  read &= ReadIniInt(kInfoFileName, kSection, "ProxyPort", &port) == 1;
  settings->ProxyPort = static_cast<uint16_t>(port & 0xFFFF);

  read &= ReadIniString(kInfoFileName, kSection, "ProxyUserName", settings->ProxyUserName,
                        kProxyTextSize) == 1;

  char stored[kStoredPasswordSize];
  read &= ReadIniString(kInfoFileName, kSection, "ProxyUserPwd", stored, sizeof stored) == 1;
  if (!RecoverPassword(stored, settings->ProxyUserPwd, kProxyTextSize)) {
    ReportFileError("GetProxySettings", "read the key of the password in", kInfoFileName);
    read = false;
  }
  platform::WipeMemory(stored, sizeof stored);

  read &= ReadIniString(kInfoFileName, kSection, "ProxyDomain", settings->ProxyDomain,
                        kProxyTextSize) == 1;

  // 0 (or nothing) is type 1, 1 is type 2; another stored number leaves the
  // caller's value.
  int32_t type = 0;
  read &= ReadIniInt(kInfoFileName, kSection, "ProxyType", &type) == 1;
  if (type == 0) settings->ProxyType = 1;
  if (type == 1) settings->ProxyType = 2;
  return read ? 1 : 0;
}

int32_t CClientStorage::SaveProxySettings(const ProxySettings* settings) {
  if (settings == nullptr) return 0;
  // Every key is written even after one failed; the answer tells whether
  // all of them were.
  bool saved = true;
  saved &=
      WriteIniInt(kInfoFileName, kSection, "IfUseProxy", settings->IfUseProxy != 0 ? 1 : 0) == 1;
  saved &=
      WriteIniString(kInfoFileName, kSection, "ProxyIP", FieldText(settings->ProxyIP).text) == 1;
  saved &= WriteIniInt(kInfoFileName, kSection, "ProxyPort", settings->ProxyPort) == 1;
  saved &= WriteIniString(kInfoFileName, kSection, "ProxyUserName",
                          FieldText(settings->ProxyUserName).text) == 1;

  // The password is never written in clear: when it cannot be protected the
  // stored value stays as it was, and the save fails.
  FieldText password(settings->ProxyUserPwd);
  if (password.text[0] == '\0') {
    saved &= WriteIniString(kInfoFileName, kSection, "ProxyUserPwd", "") == 1;
  } else {
    char stored[kStoredPasswordSize];
    if (ProtectPassword(password.text, stored, sizeof stored)) {
      saved &= WriteIniString(kInfoFileName, kSection, "ProxyUserPwd", stored) == 1;
    } else {
      ReportFileError("SaveProxySettings", "protect the password for", kInfoFileName);
      saved = false;
    }
  }
  platform::WipeMemory(password.text, sizeof password.text);

  saved &= WriteIniString(kInfoFileName, kSection, "ProxyDomain",
                          FieldText(settings->ProxyDomain).text) == 1;
  saved &= WriteIniInt(kInfoFileName, kSection, "ProxyType", settings->ProxyType == 2 ? 1 : 0) == 1;
  return saved ? 1 : 0;
}

}  // namespace kavri

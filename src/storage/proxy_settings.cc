// The proxy settings of the installation: Config\Info.ini, section ProxySet,
// seven keys, read and written in this order.
#include <cstring>

#include "storage/client_storage.h"
#include "storage/storage_files.h"
#include "storage/stored_password.h"

namespace kavri {

namespace {

constexpr char kSection[] = "ProxySet";

// What a failure to protect or open the password names: the user's key,
// not Info.ini, which was read and is written all the same.
constexpr char kProtectionKeyName[] = "the user's protection key";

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

// The password as SaveProxySettings stores it: the stored value is kept when
// it is already a protected form that opens to the password (a new nonce
// would rewrite the file on every save), and otherwise replaced by a
// protected form made now. A password that cannot be protected leaves the
// stored value as it was, and the save fails.
struct PasswordChange {
  CClientStorage* storage;
  const char* clear;
  bool protectFailed;
  char stored[kStoredPasswordSize];

  static bool Resolve(const char* stored, const char** value, void* context) {
    auto* change = static_cast<PasswordChange*>(context);
    *value = nullptr;
    if (stored != nullptr && IsProtectedForm(stored)) {
      char current[kProxyTextSize];
      const platform::Status recovered = RecoverPassword(stored, current, sizeof current);
      const bool same = recovered.IsOk() && strcmp(current, change->clear) == 0;
      platform::WipeMemory(current, sizeof current);
      if (same) return true;
      if (!recovered.IsOk()) return change->Fail("read the stored password with", recovered);
    }
    const platform::Status protectedNow =
        ProtectPassword(change->clear, change->stored, sizeof change->stored);
    if (!protectedNow.IsOk()) return change->Fail("protect the password with", protectedNow);
    *value = change->stored;
    return true;
  }

  // The stored value stays; the other keys are written all the same.
  bool Fail(const char* action, const platform::Status& status) {
    storage->ReportFileError("SaveProxySettings", action, kProtectionKeyName, status);
    protectFailed = true;
    return true;
  }
};

}  // namespace

int32_t CClientStorage::GetProxySettings(ProxySettings* settings) {
  if (settings == nullptr) return 0;
  settings->Size = sizeof(ProxySettings);
  // The seven keys with one read of the file.
  char stored[kStoredPasswordSize];
  platform::ProfileRequest requests[] = {
      {"IfUseProxy", nullptr, 0, 0, platform::ProfileRead::kMissing},
      {"ProxyIP", settings->ProxyIP, kProxyTextSize, 0, platform::ProfileRead::kMissing},
      {"ProxyPort", nullptr, 0, 0, platform::ProfileRead::kMissing},
      {"ProxyUserName", settings->ProxyUserName, kProxyTextSize, 0,
       platform::ProfileRead::kMissing},
      {"ProxyUserPwd", stored, sizeof stored, 0, platform::ProfileRead::kMissing},
      {"ProxyDomain", settings->ProxyDomain, kProxyTextSize, 0, platform::ProfileRead::kMissing},
      {"ProxyType", nullptr, 0, 0, platform::ProfileRead::kMissing},
  };
  bool read = ReadIniValues(kInfoFileName, kSection, requests, 7) == 1;
  auto number = [&requests](int key) {
    return requests[key].found == platform::ProfileRead::kPresent ? requests[key].number : 0u;
  };
  settings->IfUseProxy = static_cast<int32_t>(number(0));
  settings->ProxyPort = static_cast<uint16_t>(number(2) & 0xFFFF);
  if (!read) stored[0] = '\0';
  const platform::Status recovered =
      RecoverPassword(stored, settings->ProxyUserPwd, kProxyTextSize);
  if (!recovered.IsOk()) {
    ReportFileError("GetProxySettings", "read the stored password with", kProtectionKeyName,
                    recovered);
    read = false;
  }
  platform::WipeMemory(stored, sizeof stored);
  // 0 (or nothing) is type 1, 1 is type 2; another stored number leaves the
  // caller's value.
  if (number(6) == 0) settings->ProxyType = 1;
  if (number(6) == 1) settings->ProxyType = 2;
  return read ? 1 : 0;
}

int32_t CClientStorage::SaveProxySettings(const ProxySettings* settings) {
  if (settings == nullptr) return 0;
  char useProxy[2] = {settings->IfUseProxy != 0 ? '1' : '0', '\0'};
  char port[8];
  SmartStringFormat(port, sizeof port, 0, "%d", static_cast<int>(settings->ProxyPort));
  char type[2] = {settings->ProxyType == 2 ? '1' : '0', '\0'};
  FieldText address(settings->ProxyIP);
  FieldText user(settings->ProxyUserName);
  FieldText domain(settings->ProxyDomain);
  FieldText password(settings->ProxyUserPwd);
  PasswordChange protection = {this, password.text, false, {}};
  // The password is never written in clear; an empty one is an empty value.
  const bool empty = password.text[0] == '\0';
  // The seven keys in one replacement of the file: a reader sees them all
  // old or all new. A key refused (a line break) keeps its value, the others
  // are written, and the save fails.
  const platform::ProfileChange changes[] = {
      {"IfUseProxy", useProxy, nullptr, nullptr},
      {"ProxyIP", address.text, nullptr, nullptr},
      {"ProxyPort", port, nullptr, nullptr},
      {"ProxyUserName", user.text, nullptr, nullptr},
      {"ProxyUserPwd", "", empty ? nullptr : PasswordChange::Resolve,
       empty ? nullptr : &protection},
      {"ProxyDomain", domain.text, nullptr, nullptr},
      {"ProxyType", type, nullptr, nullptr},
  };
  // The stored password opened to compare and a new one protected: the
  // user's key read once for both.
  platform::ProtectionKeyHold keyHold;
  bool saved = WriteIniValues(kInfoFileName, kSection, changes, 7) == 1;
  platform::WipeMemory(password.text, sizeof password.text);
  platform::WipeMemory(protection.stored, sizeof protection.stored);
  return saved && !protection.protectFailed ? 1 : 0;
}

}  // namespace kavri

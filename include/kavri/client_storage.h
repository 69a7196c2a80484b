// The Storage component (ComponentID 4): its interface and the records that
// cross it. Records belong to the caller; their layout is shared with the host
// (little-endian, 32-bit fields on 4-byte boundaries) and fixed below.
#ifndef KAVRI_CLIENT_STORAGE_H_
#define KAVRI_CLIENT_STORAGE_H_

// The C headers: a freestanding host has no <cstddef> or <cstdint>.
#include <stddef.h>
#include <stdint.h>

#include "kavri/component.h"

namespace kavri {

constexpr ComponentID kStorageComponentID = 4;
constexpr int32_t kStorageComponentConstant = 1;

// One saved account.
struct AccountInfo {
  uint16_t Size;            // set to 36 when the component fills the record
  uint8_t Unused[2];        // never read or written by the component
  uint32_t Uin;             // account number; valid above 10000
  uint32_t SaveTime;        // seconds since 1970-01-01 UTC, stamped by SaveAccount
  int32_t IfIncog;          // the account's incognito option
  uint32_t AccountFlag;     // the host's 8-bit flag, widened with zeros
  uint8_t AccountData[16];  // the host's data, stored as it is
};

constexpr uint32_t kAccountListCapacity = 20;

// The saved accounts, newest first.
struct AccountList {
  uint16_t Reserved;  // never read or written by the component
  uint16_t Count;     // entries filled; the others stay as the caller had them
  AccountInfo Entries[kAccountListCapacity];
};

constexpr uint32_t kProxyTextSize = 128;

// The proxy settings of the installation. Texts end in a zero byte and hold
// at most 127 characters.
struct ProxySettings {
  uint16_t Size;       // set to 528 when the component fills the record
  uint8_t Unused[2];   // never read or written by the component
  int32_t IfUseProxy;  // stored, not interpreted
  int32_t ProxyType;   // 1 or 2
  uint16_t ProxyPort;
  char ProxyIP[kProxyTextSize];
  char ProxyUserName[kProxyTextSize];
  char ProxyUserPwd[kProxyTextSize];  // stored only in protected form
  char ProxyDomain[kProxyTextSize];
  uint8_t UnusedEnd[2];  // never read or written by the component
};

// Slots 0 to 2 are IComponent's; every operation returns 1 or 0.
class IClientStorage : public IComponent {
 public:
  virtual int32_t GetAccountList(AccountList* list) = 0;                 // slot 3
  virtual int32_t GetLastUin(uint32_t* uin) = 0;                         // slot 4
  virtual int32_t GetProxySettings(ProxySettings* settings) = 0;         // slot 5
  virtual int32_t RemoveAccount(uint32_t uin) = 0;                       // slot 6
  virtual int32_t SaveAccount(const AccountInfo* info) = 0;              // slot 7
  virtual int32_t SaveProxySettings(const ProxySettings* settings) = 0;  // slot 8

 protected:
  ~IClientStorage() = default;
};

static_assert(sizeof(AccountInfo) == 36, "AccountInfo layout");
static_assert(offsetof(AccountInfo, Size) == 0, "AccountInfo layout");
static_assert(offsetof(AccountInfo, Unused) == 2, "AccountInfo layout");
static_assert(offsetof(AccountInfo, Uin) == 4, "AccountInfo layout");
static_assert(offsetof(AccountInfo, SaveTime) == 8, "AccountInfo layout");
static_assert(offsetof(AccountInfo, IfIncog) == 12, "AccountInfo layout");
static_assert(offsetof(AccountInfo, AccountFlag) == 16, "AccountInfo layout");
static_assert(offsetof(AccountInfo, AccountData) == 20, "AccountInfo layout");
static_assert(sizeof(ProxySettings) == 528, "ProxySettings layout");
static_assert(offsetof(ProxySettings, Size) == 0, "ProxySettings layout");
static_assert(offsetof(ProxySettings, Unused) == 2, "ProxySettings layout");
static_assert(offsetof(ProxySettings, IfUseProxy) == 4, "ProxySettings layout");
static_assert(offsetof(ProxySettings, ProxyType) == 8, "ProxySettings layout");
static_assert(offsetof(ProxySettings, ProxyPort) == 12, "ProxySettings layout");
static_assert(offsetof(ProxySettings, ProxyIP) == 14, "ProxySettings layout");
static_assert(offsetof(ProxySettings, ProxyUserName) == 142, "ProxySettings layout");
static_assert(offsetof(ProxySettings, ProxyUserPwd) == 270, "ProxySettings layout");
static_assert(offsetof(ProxySettings, ProxyDomain) == 398, "ProxySettings layout");
static_assert(offsetof(ProxySettings, UnusedEnd) == 526, "ProxySettings layout");
static_assert(sizeof(AccountList) == 724, "AccountList layout");
static_assert(offsetof(AccountList, Reserved) == 0, "AccountList layout");
static_assert(offsetof(AccountList, Count) == 2, "AccountList layout");
static_assert(offsetof(AccountList, Entries) == 4, "AccountList layout");

}  // namespace kavri

#endif  // KAVRI_CLIENT_STORAGE_H_

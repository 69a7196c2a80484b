/* The Storage component (ComponentID 4): its interface and the records that
 * cross it. Records belong to the caller; their layout is shared with the
 * host (little-endian, 32-bit fields on 4-byte boundaries) and fixed below.
 * C++ sees the interface as kavri::IClientStorage and the records in the
 * namespace kavri; C as KavriIClientStorage and KavriAccountInfo, ... (see
 * kavri/component.h for how C calls a slot). */
#ifndef KAVRI_CLIENT_STORAGE_H_
#define KAVRI_CLIENT_STORAGE_H_

/* The C headers: a freestanding host has no <cstddef> or <cstdint>. */
#include <stddef.h>
#include <stdint.h>

#include "kavri/component.h"

#define KAVRI_STORAGE_COMPONENT_ID 4
#define KAVRI_STORAGE_COMPONENT_CONSTANT 1
#define KAVRI_ACCOUNT_LIST_CAPACITY 20
#define KAVRI_PROXY_TEXT_SIZE 128

/* One saved account. */
typedef struct KavriAccountInfo {
  uint16_t Size;           /* set to 36 when the component fills the record */
  uint8_t Unused[2];       /* never read or written by the component */
  uint32_t Uin;            /* account number; valid above 10000 */
  uint32_t SaveTime;       /* seconds since 1970-01-01 UTC, stamped by SaveAccount */
  int32_t IfIncog;         /* the account's incognito option */
  uint32_t AccountFlag;    /* the host's 8-bit flag, widened with zeros */
  uint8_t AccountData[16]; /* the host's data, stored as it is */
} KavriAccountInfo;

/* The saved accounts, newest first. */
typedef struct KavriAccountList {
  uint16_t Reserved; /* never read or written by the component */
  uint16_t Count;    /* entries filled; the others stay as the caller had them */
  KavriAccountInfo Entries[KAVRI_ACCOUNT_LIST_CAPACITY];
} KavriAccountList;

/* The proxy settings of the installation. Texts end in a zero byte and hold
 * at most 127 characters. */
typedef struct KavriProxySettings {
  uint16_t Size;      /* set to 528 when the component fills the record */
  uint8_t Unused[2];  /* never read or written by the component */
  int32_t IfUseProxy; /* stored, not interpreted */
  int32_t ProxyType;  /* 1 or 2 */
  uint16_t ProxyPort;
  char ProxyIP[KAVRI_PROXY_TEXT_SIZE];
  char ProxyUserName[KAVRI_PROXY_TEXT_SIZE];
  char ProxyUserPwd[KAVRI_PROXY_TEXT_SIZE]; /* stored only in protected form */
  char ProxyDomain[KAVRI_PROXY_TEXT_SIZE];
  uint8_t UnusedEnd[2]; /* never read or written by the component */
} KavriProxySettings;

typedef struct KavriIClientStorage KavriIClientStorage;

/* Slots 0 to 2 are IComponent's; every operation returns 1 or 0. */
typedef struct KavriIClientStorageSlots {
  KavriComponentID(KAVRI_SLOT* GetComponentID)(KAVRI_SLOT_SELF(KavriIClientStorage));
  int32_t(KAVRI_SLOT* GetComponentConstant)(KAVRI_SLOT_SELF(KavriIClientStorage));
  void(KAVRI_SLOT* Release)(KAVRI_SLOT_SELF(KavriIClientStorage));
  int32_t(KAVRI_SLOT* GetAccountList)(KAVRI_SLOT_SELF(KavriIClientStorage),
                                      KavriAccountList* list);                          /* slot 3 */
  int32_t(KAVRI_SLOT* GetLastUin)(KAVRI_SLOT_SELF(KavriIClientStorage), uint32_t* uin); /* slot 4 */
  int32_t(KAVRI_SLOT* GetProxySettings)(KAVRI_SLOT_SELF(KavriIClientStorage),
                                        KavriProxySettings* settings); /* slot 5 */
  int32_t(KAVRI_SLOT* RemoveAccount)(KAVRI_SLOT_SELF(KavriIClientStorage),
                                     uint32_t uin); /* slot 6 */
  int32_t(KAVRI_SLOT* SaveAccount)(KAVRI_SLOT_SELF(KavriIClientStorage),
                                   const KavriAccountInfo* info); /* slot 7 */
  int32_t(KAVRI_SLOT* SaveProxySettings)(KAVRI_SLOT_SELF(KavriIClientStorage),
                                         const KavriProxySettings* settings); /* slot 8 */
} KavriIClientStorageSlots;

struct KavriIClientStorage {
  const KavriIClientStorageSlots* slots;
};

#ifdef __cplusplus
#define KAVRI_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define KAVRI_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif
KAVRI_STATIC_ASSERT(sizeof(KavriAccountInfo) == 36, "AccountInfo layout");
KAVRI_STATIC_ASSERT(offsetof(KavriAccountInfo, Size) == 0, "AccountInfo layout");
KAVRI_STATIC_ASSERT(offsetof(KavriAccountInfo, Unused) == 2, "AccountInfo layout");
KAVRI_STATIC_ASSERT(offsetof(KavriAccountInfo, Uin) == 4, "AccountInfo layout");
KAVRI_STATIC_ASSERT(offsetof(KavriAccountInfo, SaveTime) == 8, "AccountInfo layout");
KAVRI_STATIC_ASSERT(offsetof(KavriAccountInfo, IfIncog) == 12, "AccountInfo layout");
KAVRI_STATIC_ASSERT(offsetof(KavriAccountInfo, AccountFlag) == 16, "AccountInfo layout");
KAVRI_STATIC_ASSERT(offsetof(KavriAccountInfo, AccountData) == 20, "AccountInfo layout");
KAVRI_STATIC_ASSERT(sizeof(KavriProxySettings) == 528, "ProxySettings layout");
KAVRI_STATIC_ASSERT(offsetof(KavriProxySettings, Size) == 0, "ProxySettings layout");
KAVRI_STATIC_ASSERT(offsetof(KavriProxySettings, Unused) == 2, "ProxySettings layout");
KAVRI_STATIC_ASSERT(offsetof(KavriProxySettings, IfUseProxy) == 4, "ProxySettings layout");
KAVRI_STATIC_ASSERT(offsetof(KavriProxySettings, ProxyType) == 8, "ProxySettings layout");
KAVRI_STATIC_ASSERT(offsetof(KavriProxySettings, ProxyPort) == 12, "ProxySettings layout");
KAVRI_STATIC_ASSERT(offsetof(KavriProxySettings, ProxyIP) == 14, "ProxySettings layout");
KAVRI_STATIC_ASSERT(offsetof(KavriProxySettings, ProxyUserName) == 142, "ProxySettings layout");
KAVRI_STATIC_ASSERT(offsetof(KavriProxySettings, ProxyUserPwd) == 270, "ProxySettings layout");
KAVRI_STATIC_ASSERT(offsetof(KavriProxySettings, ProxyDomain) == 398, "ProxySettings layout");
KAVRI_STATIC_ASSERT(offsetof(KavriProxySettings, UnusedEnd) == 526, "ProxySettings layout");
KAVRI_STATIC_ASSERT(sizeof(KavriAccountList) == 724, "AccountList layout");
KAVRI_STATIC_ASSERT(offsetof(KavriAccountList, Reserved) == 0, "AccountList layout");
KAVRI_STATIC_ASSERT(offsetof(KavriAccountList, Count) == 2, "AccountList layout");
KAVRI_STATIC_ASSERT(offsetof(KavriAccountList, Entries) == 4, "AccountList layout");
#undef KAVRI_STATIC_ASSERT

#ifdef __cplusplus
namespace kavri {

constexpr ComponentID kStorageComponentID = KAVRI_STORAGE_COMPONENT_ID;
constexpr int32_t kStorageComponentConstant = KAVRI_STORAGE_COMPONENT_CONSTANT;
constexpr uint32_t kAccountListCapacity = KAVRI_ACCOUNT_LIST_CAPACITY;
constexpr uint32_t kProxyTextSize = KAVRI_PROXY_TEXT_SIZE;

using AccountInfo = KavriAccountInfo;
using AccountList = KavriAccountList;
using ProxySettings = KavriProxySettings;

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

}  // namespace kavri
#endif

#endif /* KAVRI_CLIENT_STORAGE_H_ */

// The Storage component: the saved accounts, the account used last and the
// proxy settings of the installation, in plain files below the host
// executable's directory. It keeps nothing between calls: every operation
// opens, reads or writes, and closes its files before it returns.
#ifndef KAVRI_STORAGE_CLIENT_STORAGE_H_
#define KAVRI_STORAGE_CLIENT_STORAGE_H_

#include <cstdint>

#include "component/component_base.h"
#include "kavri/client_storage.h"
#include "platform/platform.h"
#include "support/component_logger.h"
#include "support/file_support.h"
#include "support/format_support.h"
#include "support/ini_support.h"

namespace kavri {

struct AccountFileRecord;

class CClientStorage
    : public CComponentBase<IClientStorage, kStorageComponentID, kStorageComponentConstant>,
      public CIniSupport<CClientStorage>,
      public CFileSupport<CClientStorage>,
      public CFormatSupport<CClientStorage> {
 public:
  CClientStorage();

  int32_t GetAccountList(AccountList* list) override;
  int32_t GetLastUin(uint32_t* uin) override;
  int32_t GetProxySettings(ProxySettings* settings) override;
  int32_t RemoveAccount(uint32_t uin) override;
  int32_t SaveAccount(const AccountInfo* info) override;
  int32_t SaveProxySettings(const ProxySettings* settings) override;
  void OnRelease() override;

  // Orders the filled entries newest first, exactly as an exchange sort on
  // SaveTime does: the eviction's choice among equal times depends on it.
  static void SortAccountList(AccountList* list);

  ComponentLogger Logger;

 private:
  // Rewrites every record of the account and strips flag and data from every
  // other one. 1 when a record of the account was found; *opened tells
  // whether the file could be read at all.
  int32_t UpdateAccountRecords(const AccountInfo* info, bool* opened);
  void EvictOldestAccount();
  void SetLastUin(uint32_t uin);

  // Opens the account file for one pass. An open refused because another
  // pass holds the file is tried again for about a second before the pass
  // proceeds as if the file were empty.
  platform::FileHandle OpenAccountFile();

  // Moves back over the `length` bytes just read and writes the record there.
  static void RewriteRecord(platform::FileHandle file, uint32_t length,
                            const AccountFileRecord& record);
};

// The component's factory: a new object for every call, or null.
IComponent* CreateClientStorage();

}  // namespace kavri

#endif  // KAVRI_STORAGE_CLIENT_STORAGE_H_

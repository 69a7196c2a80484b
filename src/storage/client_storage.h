// The Storage component: the saved accounts, the account used last and the
// proxy settings of the installation, in plain files below the host
// executable's directory. It keeps nothing between calls: every operation
// opens, reads or writes, and closes its files before it returns.
#ifndef KAVRI_STORAGE_CLIENT_STORAGE_H_
#define KAVRI_STORAGE_CLIENT_STORAGE_H_

#include <cstddef>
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
class AccountFile;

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

  // The logger that the mix-ins report through.
  ComponentLogger& Logger() { return logger_; }

 private:
  ComponentLogger logger_;

  // How a pass over the account file, or a step of an operation, ended.
  enum class Outcome {
    kDone,           // it found what it looked for, and wrote what it meant to
    kNotFound,       // it read the whole file and found no record to act on
    kNoDirectory,    // the file could not be opened: there is no Config directory
    kHeldElsewhere,  // the file could not be opened: another pass held it past the wait
    kFailed,         // anything else: the operation ends here and answers 0
  };

  // Stores the record: rewrites every record of its account and strips flag
  // and data from every other one; when none was its account's, evicts the
  // oldest account once ten or more are listed and appends the record.
  Outcome StoreAccountRecord(const AccountFileRecord& record);
  // Clears the oldest of the listed accounts (sorting the list) once ten or
  // more are listed, having set the last account to none first when it was
  // that one; false when that failed.
  bool EvictOldestAccount(AccountFile& file, AccountList* listed);
  // Clears the first valid record of the account from the file's position on.
  Outcome ClearAccountRecord(AccountFile& file, uint32_t uin);
  // The last account's number into *last when the key is there; false when
  // Info.ini is there but could not be read.
  bool ReadLastUin(uint32_t* last);
  // The account's directory, its IfIncog option and the last account.
  bool SaveAccountOptions(const AccountInfo& info);
  bool SetLastUin(uint32_t uin);
  // Sets the last account to none when it is `uin`, with one read of
  // Info.ini; false when Info.ini could not be read or written.
  bool ForgetLastUin(uint32_t uin);
  // The valid records of the account file into the list, in file order and
  // without their options; kNoDirectory when there is no Config directory.
  Outcome ReadAccountRecords(AccountList* list, const char* operation);
  // The account's IfIncog option into *incognito, from its Config.ini
  // below the directory of all accounts (`users`, whose path is
  // `usersLength` long; it may be closed: then the file cannot be read, for
  // the reason `usersStatus`). Left as it is when there is no directory,
  // file or key, or when it could not be read, which is reported.
  void ReadAccountOption(const platform::DirectoryHandle& users, size_t usersLength,
                         const platform::Status& usersStatus, uint32_t uin, int32_t* incognito);
};

// The component's factory: a new object for every call, or null.
IComponent* CreateClientStorage();

}  // namespace kavri

#endif  // KAVRI_STORAGE_CLIENT_STORAGE_H_

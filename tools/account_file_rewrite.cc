#include "account_file_rewrite.h"

#include "host_system.h"
#include "tool_error.h"

namespace kavri {
namespace tool {

std::string AccountFilePath() { return JoinPath(ToolDirectory(), "Config/Account.cfg"); }

bool RewriteAccountFile(const std::function<std::string(const std::string&)>& change,
                        bool keepBackup) {
  const std::string path = AccountFilePath();
  ModuleLock installation = ModuleLock::Installation(ToolDirectory());
  if (!installation.Held()) {
    throw OperationFailed("the installation's lock could not be had: " + installation.Why());
  }
  ExclusiveFile file;
  std::string why;
  std::string bytes;
  if (!file.Open(path, &why) || !file.ReadAll(&bytes, &why)) {
    throw OperationFailed("the account file could not be read: " + why);
  }
  const std::string changed = change(bytes);
  if (changed == bytes) return false;
  if (keepBackup && !ReplaceFileDurably(path + ".bak", bytes, &why)) {
    throw OperationFailed("no backup of the account file could be written: " + why);
  }
  if (!file.Replace(changed, &why)) throw OperationFailed(why);
  return true;
}

}  // namespace tool
}  // namespace kavri

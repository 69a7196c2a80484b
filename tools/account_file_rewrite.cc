#include "account_file_rewrite.h"

#include "host_system.h"
#include "module_files.h"
#include "tool_error.h"

namespace kavri {
namespace tool {

std::string AccountFilePath() { return JoinPath(ToolDirectory(), "Config/Account.cfg"); }

bool RewriteAccountFile(const std::function<std::string(const std::string&)>& change,
                        bool keepBackup) {
  const std::string path = AccountFilePath();
  InstallationHold installation(path);
  if (!installation.Held()) {
    throw OperationFailed("the installation's lock could not be had: " + installation.Why());
  }
  AccountFilePass file;
  std::string why;
  std::string bytes(0, '\0');
  if (!file.Open(path, &why)) throw OperationFailed("the account file could not be read: " + why);
  bytes.resize(file.Length());
  uint32_t got = 0;
  if (!file.ReadAt(0, &bytes[0], static_cast<uint32_t>(bytes.size()), &got, &why) ||
      got != bytes.size()) {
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

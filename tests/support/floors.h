// The floor of each operation of the Storage component: what any
// implementation that gives the same guarantees has to ask of the system at
// least, asked directly with plain POSIX calls on the same files, with as
// little work on the bytes in between as gives the same answer. An operation
// is held to a multiple of its floor.
//
// The floors count what must reach the system; the host directory is known
// (found once per process) and the paths are made before the call.
#ifndef KAVRI_TESTS_SUPPORT_FLOORS_H_
#define KAVRI_TESTS_SUPPORT_FLOORS_H_

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "kavri/client_storage.h"

namespace kavri {
namespace floors {

struct Paths {
  // `host` is the host directory; the key of the protected password is found
  // as the module finds it ($XDG_CONFIG_HOME/kavri/protect.key).
  explicit Paths(const std::string& host);

  std::string host;
  std::string config;         // Config
  std::string accounts;       // Config/Account.cfg
  std::string info;           // Config/Info.ini
  std::string infoTemporary;  // the new Info.ini before its rename
  std::string users;          // Config/Users
  std::string keyDirectory;
  std::string keyFile;
};

// The account file read once, front to back, under the lock a reader of it
// takes; what a GetAccountList over a large file is measured against.
bool ReadAccountFile(const Paths& paths);

bool GetAccountList(const Paths& paths, AccountList* list);
bool GetLastUin(const Paths& paths, uint32_t* uin);
bool GetProxySettings(const Paths& paths, ProxySettings* settings);
bool RemoveAccount(const Paths& paths, uint32_t uin);
// Makes the account's directory and its Config.ini when they are missing,
// as a first save does.
bool SaveAccount(const Paths& paths, const AccountInfo& info);
// Saves the stored password again, as a host does when the user changes
// another field: a new password is not what the benchmarks measure.
bool SaveProxySettings(const Paths& paths, const ProxySettings& settings);

}  // namespace floors
}  // namespace kavri

#endif  // KAVRI_TESTS_SUPPORT_FLOORS_H_

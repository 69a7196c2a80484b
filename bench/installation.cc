/*
 * Sets up the host directory of the storage benchmarks and wraps the component they call.
 * Constructing an Installation makes the directories and names the executable inside them, Reset
 * fills in the files, and a Component is made after that.
 */
#include "installation.h"

#include <ctime>

#include "kavri/exports.h"
#include "support/host_executable_seam.h"

namespace kavri {
namespace bench {

std::string TenAccounts() {
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  std::string file;
  for (uint32_t i = 0; i < kAccounts; ++i) {
    const uint32_t uin = kFirstUin + i;
    const bool last = uin == kLastUin;
    // Times rise with the number: 20000 is ten hours old, 20009 one hour.
    file += AccountRecord(uin, now - (kAccounts - i) * 3600, last ? 1 : 0, last ? "acct-data" : "");
  }
  return file;
}

Installation::Installation() : directory_(DefaultScratchParent(), "host") {
  MakeDirectories(directory_.PathOf("Config/Users"));
  test::SetHostExecutableFileName(directory_.PathOf("host.exe"));
}

// Runs before directory_ is destroyed, so the name is replaced while the directory still exists.
Installation::~Installation() { test::SetHostExecutableFileName(""); }

void Installation::Reset(const std::string& accounts) const {
  WriteFile(directory_.PathOf("Config/Account.cfg"), accounts);
  WriteFile(directory_.PathOf("Config/Info.ini"), InfoIni());
  // Directories of accounts outside this range stay; whoever adds them removes them.
  for (uint32_t uin = kFirstUin; uin <= kLastUin; ++uin) WriteUserConfig(uin);
}

std::string Installation::UserDirectory(uint32_t uin) const {
  return directory_.PathOf("Config/Users/" + std::to_string(uin));
}

void Installation::WriteUserConfig(uint32_t uin) const {
  MakeDirectories(UserDirectory(uin));
  WriteFile(UserDirectory(uin) + "/Config.ini", ConfigIni(Incognito(uin)));
}

// Of the ten accounts, 20001, 20004 and 20007 get 1.
int32_t Incognito(uint32_t uin) { return uin % 3 == 0 ? 1 : 0; }

Component::Component()
    : storage_(static_cast<IClientStorage*>(CreateComponent(kStorageComponentID, 1))) {}

Component::~Component() {
  if (storage_ != nullptr) storage_->Release();
}

}  // namespace bench
}  // namespace kavri

// The Storage component's operations, through its interface, on a host
// directory of the benchmark's own with ten saved accounts: the account file,
// each account's Config.ini and the installation's Info.ini.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "bench_files.h"
#include "kavri/client_storage.h"
#include "kavri/exports.h"
#include "measure.h"
#include "support/host_executable_seam.h"

namespace kavri {
namespace bench {

namespace {

constexpr uint32_t kFirstUin = 20000;
constexpr uint32_t kAccounts = 10;
constexpr uint32_t kNewUin = 50000;
constexpr uint32_t kRemovedUin = 20004;  // listed, and not the account used last

uint32_t Now() { return static_cast<uint32_t>(std::time(nullptr)); }

// Ten accounts saved an hour apart, the newest (the one used last) at the end
// of the file.
std::string TenAccounts() {
  std::string file;
  for (uint32_t i = 0; i < kAccounts; ++i) {
    file += AccountRecord(kFirstUin + i, Now() - (kAccounts - i) * 3600, 1);
  }
  return file;
}

// A file that saves have grown to `records`: every eviction leaves a cleared
// record behind, so all but the last ten are cleared.
std::string GrownAccounts(uint32_t records) {
  std::string file;
  for (uint32_t i = 0; i + kAccounts < records; ++i) file += std::string(25, '\0');
  return file + TenAccounts();
}

// A file of `records` accounts in the order they were saved, oldest first:
// each record read is newer than every one listed, so each enters the list
// and has its Config.ini read. The worst case for GetAccountList.
std::string ManyAccounts(uint32_t records) {
  std::string file;
  for (uint32_t i = 0; i < records; ++i) file += AccountRecord(100000 + i, 1000000 + i, 0);
  return file;
}

// A host directory of its own and a Storage component working in it.
class Host {
 public:
  explicit Host(std::string accounts = TenAccounts())
      : directory_(DefaultScratchParent(), "host"), accounts_(std::move(accounts)) {
    test::SetHostExecutableFileName(directory_.PathOf("host.exe"));
    MakeDirectories(directory_.PathOf("Config/Users"));
    for (uint32_t i = 0; i < kAccounts; ++i) {
      std::string user = directory_.PathOf("Config/Users/" + std::to_string(kFirstUin + i));
      MakeDirectories(user);
      WriteFile(user + "/Config.ini",
                i % 3 == 0 ? "[LoginSet]\r\nIfIncog=1\r\n" : "[LoginSet]\r\nIfIncog=0\r\n");
    }
    WriteFile(directory_.PathOf("Config/Info.ini"), InfoIni());
    RestoreAccounts();
    storage_ = static_cast<IClientStorage*>(CreateComponent(kStorageComponentID, 1));
  }
  ~Host() {
    if (storage_ != nullptr) storage_->Release();
    test::SetHostExecutableFileName("");
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  IClientStorage* storage() const { return storage_; }

  // Puts the account file back as it was, for operations that change which
  // accounts are saved.
  void RestoreAccounts() const { WriteFile(directory_.PathOf("Config/Account.cfg"), accounts_); }

 private:
  ScratchDirectory directory_;
  std::string accounts_;
  IClientStorage* storage_ = nullptr;
};

AccountInfo Account(uint32_t uin) {
  AccountInfo info = {};
  info.Uin = uin;
  info.AccountFlag = 1;
  std::memcpy(info.AccountData, "bench-account-data", sizeof info.AccountData);
  return info;
}

ProxySettings Proxy() {
  ProxySettings settings = {};
  settings.IfUseProxy = 1;
  settings.ProxyType = 2;
  settings.ProxyPort = 3128;
  std::strcpy(settings.ProxyIP, "192.168.10.1");
  std::strcpy(settings.ProxyUserName, "proxyuser");
  std::strcpy(settings.ProxyUserPwd, "s3cret proxy password");
  std::strcpy(settings.ProxyDomain, "CORP");
  return settings;
}

void GetAccountList(benchmark::State& state, std::string accounts, uint16_t expected) {
  Host host(std::move(accounts));
  AccountList list = {};
  Measure(state,
          [&] { return host.storage()->GetAccountList(&list) == 1 && list.Count == expected; });
}

void GetLastUin(benchmark::State& state) {
  Host host;
  uint32_t uin = 0;
  Measure(state, [&] { return host.storage()->GetLastUin(&uin) == 1 && uin == 20009; });
}

void SaveListedAccount(benchmark::State& state) {
  Host host;
  const AccountInfo info = Account(kFirstUin + 5);
  Measure(state, [&] { return host.storage()->SaveAccount(&info) == 1; });
}

void RemoveAccount(benchmark::State& state) {
  Host host;
  MeasureWithSetup(
      state, [&] { host.RestoreAccounts(); },
      [&] { return host.storage()->RemoveAccount(kRemovedUin) == 1; });
}

// An account removed and saved again: the save finds no record of it,
// appends one and writes both INI files.
void RemoveAndSaveAccount(benchmark::State& state) {
  Host host;
  const AccountInfo info = Account(kRemovedUin);
  MeasureWithSetup(
      state, [&] { host.RestoreAccounts(); },
      [&] {
        return host.storage()->RemoveAccount(kRemovedUin) == 1 &&
               host.storage()->SaveAccount(&info) == 1;
      });
}

// A new account with ten saved: the save rewrites every record, lists the
// accounts, removes the oldest and appends the new one.
void SaveNewAccount(benchmark::State& state) {
  Host host;
  const AccountInfo info = Account(kNewUin);
  MeasureWithSetup(
      state, [&] { host.RestoreAccounts(); },
      [&] { return host.storage()->SaveAccount(&info) == 1; });
}

void GetProxySettings(benchmark::State& state) {
  Host host;
  const ProxySettings saved = Proxy();
  host.storage()->SaveProxySettings(&saved);
  ProxySettings settings = {};
  Measure(state, [&] {
    return host.storage()->GetProxySettings(&settings) == 1 &&
           std::strcmp(settings.ProxyUserPwd, saved.ProxyUserPwd) == 0;
  });
}

void SaveProxySettings(benchmark::State& state) {
  Host host;
  const ProxySettings settings = Proxy();
  Measure(state, [&] { return host.storage()->SaveProxySettings(&settings) == 1; });
}

}  // namespace

void RegisterStorageBenchmarks() {
  auto add = [](const char* name, auto function) {
    // Wall time: much of an operation is waiting for the file system.
    benchmark::RegisterBenchmark(name, function)->UseRealTime()->Unit(benchmark::kMicrosecond);
  };
  add("storage/GetAccountList",
      [](benchmark::State& state) { GetAccountList(state, TenAccounts(), kAccounts); });
  add("storage/GetLastUin", GetLastUin);
  add("storage/GetProxySettings", GetProxySettings);
  add("storage/SaveAccount listed", SaveListedAccount);
  add("storage/RemoveAccount", RemoveAccount);
  add("storage/RemoveAccount+SaveAccount", RemoveAndSaveAccount);
  add("storage/SaveAccount new, evicts", SaveNewAccount);
  add("storage/SaveProxySettings", SaveProxySettings);
  add("storage/GetAccountList 10000 records, 10 live",
      [](benchmark::State& state) { GetAccountList(state, GrownAccounts(10000), kAccounts); });
  add("storage/GetAccountList 10000 live records", [](benchmark::State& state) {
    GetAccountList(state, ManyAccounts(10000), kAccountListCapacity);
  });
}

}  // namespace bench
}  // namespace kavri

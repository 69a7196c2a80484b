// The Storage component's operations, through its interface, each against
// its floor (floors.h) on the same files, call for call: a host directory
// with ten saved accounts, each account's Config.ini and the installation's
// Info.ini. Then what the durability of a save costs: the same save with the
// module's flushes and with them made no-ops.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "installation.h"
#include "measure.h"
#include "platform/posix/system_calls.h"
#include "support/floors.h"

namespace kavri {
namespace bench {

namespace {

constexpr uint32_t kRemovedUin = 20004;  // listed, and not the account used last
// Two listed accounts, saved in turn, so that each save changes the last
// account.
constexpr uint32_t kListedUins[] = {20005, 20006};
// Two accounts not listed, saved in turn: each save evicts the oldest.
constexpr uint32_t kNewUins[] = {50000, 50001};
constexpr uint16_t kProxyPorts[] = {3128, 3129};
// An account that no other benchmark gives a directory: its directory is
// taken away before each of its saves.
constexpr uint32_t kFirstSaveUin = 60000;

// The usual installation, and a component and the floors' paths on it.
struct Fixture {
  explicit Fixture(const Installation& where)
      : installation(where), paths(where.Path()), accounts(TenAccounts()) {
    installation.Reset(accounts);
  }

  // Puts the account file back as it was, for operations that change it.
  bool RestoreAccounts() const { return RestoreFile(paths.accounts, accounts); }

  const Installation& installation;
  floors::Paths paths;
  std::string accounts;
  Component storage;  // made once the files are there
};

AccountInfo Account(uint32_t uin) {
  AccountInfo info = {};
  info.Uin = uin;
  info.IfIncog = Incognito(uin);
  info.AccountFlag = 1;
  std::memcpy(info.AccountData, "bench-account-data", sizeof info.AccountData);
  return info;
}

ProxySettings Proxy(uint16_t port) {
  ProxySettings settings = {};
  settings.IfUseProxy = 1;
  settings.ProxyType = 2;
  settings.ProxyPort = port;
  std::strcpy(settings.ProxyIP, "192.168.10.1");
  std::strcpy(settings.ProxyUserName, "proxyuser");
  std::strcpy(settings.ProxyUserPwd, "s3cret proxy password");
  std::strcpy(settings.ProxyDomain, "CORP");
  return settings;
}

bool SameList(const AccountList& a, const AccountList& b) {
  if (a.Count != b.Count) return false;
  for (uint32_t i = 0; i < a.Count; ++i) {
    const AccountInfo& x = a.Entries[i];
    const AccountInfo& y = b.Entries[i];
    if (x.Uin != y.Uin || x.SaveTime != y.SaveTime || x.IfIncog != y.IfIncog ||
        x.AccountFlag != y.AccountFlag ||
        std::memcmp(x.AccountData, y.AccountData, sizeof x.AccountData) != 0) {
      return false;
    }
  }
  return true;
}

bool SameProxy(const ProxySettings& a, const ProxySettings& b) {
  return a.IfUseProxy == b.IfUseProxy && a.ProxyType == b.ProxyType && a.ProxyPort == b.ProxyPort &&
         std::strcmp(a.ProxyIP, b.ProxyIP) == 0 &&
         std::strcmp(a.ProxyUserName, b.ProxyUserName) == 0 &&
         std::strcmp(a.ProxyUserPwd, b.ProxyUserPwd) == 0 &&
         std::strcmp(a.ProxyDomain, b.ProxyDomain) == 0;
}

void Run(benchmark::State& state, const Fixture& fixture, const std::function<bool()>& prepare,
         const std::function<bool()>& operation, const std::function<bool()>& floor) {
  if (!fixture.storage.IsValid()) {
    state.SkipWithError("no Storage component");
    return;
  }
  Interleave(state, {{"operation", prepare, operation}, {"floor", prepare, floor}});
}

void GetAccountList(benchmark::State& state, const Installation& installation) {
  Fixture fixture(installation);
  AccountList fromModule = {};
  AccountList fromFloor = {};
  // The floor must give the same answer before its time means anything.
  if (fixture.storage->GetAccountList(&fromModule) != 1 ||
      !floors::GetAccountList(fixture.paths, &fromFloor) || fromModule.Count != kAccounts ||
      !SameList(fromModule, fromFloor)) {
    state.SkipWithError("the operation and its floor disagree");
    return;
  }
  Run(
      state, fixture, nullptr, [&] { return fixture.storage->GetAccountList(&fromModule) == 1; },
      [&] { return floors::GetAccountList(fixture.paths, &fromFloor); });
}

void GetLastUin(benchmark::State& state, const Installation& installation) {
  Fixture fixture(installation);
  uint32_t fromModule = 0;
  uint32_t fromFloor = 0;
  Run(
      state, fixture, nullptr,
      [&] { return fixture.storage->GetLastUin(&fromModule) == 1 && fromModule == kLastUin; },
      [&] { return floors::GetLastUin(fixture.paths, &fromFloor) && fromFloor == kLastUin; });
}

void GetProxySettings(benchmark::State& state, const Installation& installation) {
  Fixture fixture(installation);
  const ProxySettings saved = Proxy(kProxyPorts[0]);
  ProxySettings fromModule = {};
  ProxySettings fromFloor = {};
  if (fixture.storage->SaveProxySettings(&saved) != 1 ||
      fixture.storage->GetProxySettings(&fromModule) != 1 ||
      !floors::GetProxySettings(fixture.paths, &fromFloor) || !SameProxy(saved, fromModule) ||
      !SameProxy(saved, fromFloor)) {
    state.SkipWithError("the operation and its floor disagree");
    return;
  }
  Run(
      state, fixture, nullptr, [&] { return fixture.storage->GetProxySettings(&fromModule) == 1; },
      [&] { return floors::GetProxySettings(fixture.paths, &fromFloor); });
}

// Removes `uin` from the account file as it was; the account used last is
// forgotten first, durably, and Info.ini is put back with the file.
void RemoveAccount(benchmark::State& state, const Installation& installation, uint32_t uin) {
  Fixture fixture(installation);
  const std::string infoIni = InfoIni();
  auto prepare = [&] {
    return fixture.RestoreAccounts() && RestoreFile(fixture.paths.info, infoIni);
  };
  Run(
      state, fixture, prepare, [&] { return fixture.storage->RemoveAccount(uin) == 1; },
      [&] { return floors::RemoveAccount(fixture.paths, uin); });
  AccountList list = {};
  if (!state.error_occurred() &&
      (fixture.storage->GetAccountList(&list) != 1 || list.Count != kAccounts - 1)) {
    state.SkipWithError("the account is still listed");
  }
}

// Saves the accounts of `uins` in turn, so that every save makes another one
// the last account; with a single account, the last account stays.
template <size_t kCount>
void SaveAccounts(benchmark::State& state, const Installation& installation,
                  const uint32_t (&uins)[kCount]) {
  Fixture fixture(installation);
  for (uint32_t uin : uins) installation.WriteUserConfig(uin);
  AccountInfo infos[kCount];
  for (size_t i = 0; i < kCount; ++i) infos[i] = Account(uins[i]);
  size_t next = 0;
  auto save = [&](const std::function<bool(const AccountInfo&)>& saver) {
    const AccountInfo& info = infos[next];
    next = (next + 1) % kCount;
    return saver(info);
  };
  Run(
      state, fixture, [&] { return fixture.RestoreAccounts(); },
      [&] {
        return save(
            [&](const AccountInfo& info) { return fixture.storage->SaveAccount(&info) == 1; });
      },
      [&] {
        return save(
            [&](const AccountInfo& info) { return floors::SaveAccount(fixture.paths, info); });
      });
  const uint32_t expected = uins[(next + kCount - 1) % kCount];
  uint32_t last = 0;
  if (!state.error_occurred() && (fixture.storage->GetLastUin(&last) != 1 || last != expected)) {
    state.SkipWithError("the last account is not the one saved last");
  }
}

bool RemoveDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  return !error;
}

// Saves an account that has neither a record nor a directory: the directory
// is made and its parent flushed, its Config.ini created, the last account
// changed and the oldest of the ten evicted. The files are put back and the
// directory taken away before each call.
void SaveFirstTime(benchmark::State& state, const Installation& installation) {
  Fixture fixture(installation);
  const AccountInfo info = Account(kFirstSaveUin);
  const std::string directory = installation.UserDirectory(kFirstSaveUin);
  const std::string infoIni = InfoIni();
  auto prepare = [&] {
    return fixture.RestoreAccounts() && RemoveDirectory(directory) &&
           RestoreFile(fixture.paths.info, infoIni);
  };
  Run(
      state, fixture, prepare, [&] { return fixture.storage->SaveAccount(&info) == 1; },
      [&] { return floors::SaveAccount(fixture.paths, info); });
  uint32_t last = 0;
  if (!state.error_occurred() &&
      (fixture.storage->GetLastUin(&last) != 1 || last != kFirstSaveUin)) {
    state.SkipWithError("the last account is not the one saved");
  }
}

// Saves the proxy settings with the ports of `ports` in turn: with one port
// nothing changes, with two every save changes one key.
template <size_t kCount>
void SaveProxySettings(benchmark::State& state, const Installation& installation,
                       const uint16_t (&ports)[kCount]) {
  Fixture fixture(installation);
  ProxySettings settings[kCount];
  for (size_t i = 0; i < kCount; ++i) settings[i] = Proxy(ports[i]);
  if (fixture.storage->SaveProxySettings(&settings[kCount - 1]) != 1) {
    state.SkipWithError("the settings could not be saved");
    return;
  }
  size_t next = 0;
  auto save = [&](const std::function<bool(const ProxySettings&)>& saver) {
    const ProxySettings& chosen = settings[next];
    next = (next + 1) % kCount;
    return saver(chosen);
  };
  Run(
      state, fixture, nullptr,
      [&] {
        return save([&](const ProxySettings& chosen) {
          return fixture.storage->SaveProxySettings(&chosen) == 1;
        });
      },
      [&] {
        return save([&](const ProxySettings& chosen) {
          return floors::SaveProxySettings(fixture.paths, chosen);
        });
      });
  ProxySettings read = {};
  if (!state.error_occurred() && (fixture.storage->GetProxySettings(&read) != 1 ||
                                  !SameProxy(read, settings[(next + kCount - 1) % kCount]))) {
    state.SkipWithError("the settings read back are not the ones saved last");
  }
}

// --- what durability costs -------------------------------------------------

// The flushes of the module's calls, through its table of system calls:
// counted and made, or counted and skipped.
int64_t madeFlushes = 0;
int64_t skippedFlushes = 0;

int MadeFsync(int fd) {
  ++madeFlushes;
  return platform::posix::RealSystemCalls().fsync(fd);
}

int MadeFdatasync(int fd) {
  ++madeFlushes;
  return platform::posix::RealSystemCalls().fdatasync(fd);
}

int SkippedFlush(int) {
  ++skippedFlushes;
  return 0;
}

enum class Flushing { kMade, kSkipped };

void FlushAs(Flushing flushing) {
  platform::posix::SystemCallTable& calls = platform::posix::SystemCalls();
  calls.fsync = flushing == Flushing::kMade ? MadeFsync : SkippedFlush;
  calls.fdatasync = flushing == Flushing::kMade ? MadeFdatasync : SkippedFlush;
}

// Puts the real calls back when the benchmark ends, however it ends.
class RealFlushes {
 public:
  RealFlushes() = default;
  ~RealFlushes() {
    platform::posix::SystemCallTable& calls = platform::posix::SystemCalls();
    calls.fsync = platform::posix::RealSystemCalls().fsync;
    calls.fdatasync = platform::posix::RealSystemCalls().fdatasync;
  }
  RealFlushes(const RealFlushes&) = delete;
  RealFlushes& operator=(const RealFlushes&) = delete;
};

// Writes back everything of the installation's file system: each save then
// starts on a settled disk. Otherwise a save that flushes would write back
// what the save before it left unflushed (a journal commit takes every
// pending change of the file system with it), and be charged for it.
bool Settle(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool settled = syncfs(fd) == 0;
  return close(fd) == 0 && settled;
}

bool InMemory(const std::string& path) {
  struct statfs status;
  return statfs(path.c_str(), &status) == 0 && status.f_type == TMPFS_MAGIC;
}

enum class Save {
  kNewAccount,  // no record and no directory yet: the directory and its
                // Config.ini are made, the last account changes (and the
                // oldest of the ten is evicted)
  kLastAgain,   // the account used last: its record is rewritten, nothing
                // else changes
};

// The same save twice per iteration, once with the module's flushes and
// once with fsync and fdatasync made no-ops, each after the files are put
// back and the disk settled.
void DurabilityCost(benchmark::State& state, const Installation& installation, Save save) {
  Fixture fixture(installation);
  if (!fixture.storage.IsValid()) {
    state.SkipWithError("no Storage component");
    return;
  }
  if (InMemory(installation.Path())) {
    state.SkipWithError("the temporary directory is in memory: flushes cost nothing there");
    return;
  }
  const uint32_t uin = save == Save::kNewAccount ? kFirstSaveUin : kLastUin;
  const AccountInfo info = Account(uin);
  const std::string directory = installation.UserDirectory(uin);
  const std::string infoIni = InfoIni();
  RealFlushes restored;
  madeFlushes = 0;
  skippedFlushes = 0;
  auto prepare = [&](Flushing flushing) {
    return [&, flushing] {
      // The account file as it was (the record's save time old, the new
      // account absent), and for a new account no directory and the
      // last account another one.
      const bool putBack =
          fixture.RestoreAccounts() &&
          (save == Save::kLastAgain ||
           (RemoveDirectory(directory) && RestoreFile(fixture.paths.info, infoIni))) &&
          Settle(installation.Path());
      FlushAs(flushing);
      return putBack;
    };
  };
  auto call = [&] { return fixture.storage->SaveAccount(&info) == 1; };
  Interleave(state, {{"with flushes", prepare(Flushing::kMade), call},
                     {"without flushes", prepare(Flushing::kSkipped), call}});
  if (state.error_occurred()) return;
  // Both took the same path: the flushes that the one made, the other
  // skipped.
  uint32_t last = 0;
  if (madeFlushes == 0 || madeFlushes != skippedFlushes) {
    state.SkipWithError("the saves with and without flushes took different paths");
  } else if (fixture.storage->GetLastUin(&last) != 1 || last != uin) {
    state.SkipWithError("the last account is not the one saved");
  } else {
    state.counters["flushes"] =
        benchmark::Counter(static_cast<double>(madeFlushes), benchmark::Counter::kAvgIterations);
  }
}

}  // namespace

void RegisterStorageBenchmarks(const Installation& installation) {
  const Installation* where = &installation;
  enum class Flushes { kNo, kYes };
  auto add = [where](const char* name, Flushes flushes,
                     void (*function)(benchmark::State&, const Installation&)) {
    auto* benchmark = benchmark::RegisterBenchmark(
        name, [where, function](benchmark::State& state) { function(state, *where); });
    benchmark->UseManualTime()->Unit(benchmark::kMicrosecond);
    if (flushes == Flushes::kYes) benchmark->MinTime(kFlushingMinTime);
  };
  add("storage/GetAccountList", Flushes::kNo, GetAccountList);
  add("storage/GetLastUin", Flushes::kNo, GetLastUin);
  add("storage/GetProxySettings", Flushes::kNo, GetProxySettings);
  add("storage/RemoveAccount, not the last account", Flushes::kYes,
      [](benchmark::State& state, const Installation& at) {
        RemoveAccount(state, at, kRemovedUin);
      });
  add("storage/RemoveAccount, the last account", Flushes::kYes,
      [](benchmark::State& state, const Installation& at) { RemoveAccount(state, at, kLastUin); });
  static constexpr uint32_t kLast[] = {kLastUin};
  add("storage/SaveAccount, last account unchanged", Flushes::kYes,
      [](benchmark::State& state, const Installation& at) { SaveAccounts(state, at, kLast); });
  add("storage/SaveAccount, last account changes", Flushes::kYes,
      [](benchmark::State& state, const Installation& at) {
        SaveAccounts(state, at, kListedUins);
      });
  add("storage/SaveAccount new, evicts the oldest", Flushes::kYes,
      [](benchmark::State& state, const Installation& at) { SaveAccounts(state, at, kNewUins); });
  add("storage/SaveAccount new, no directory yet", Flushes::kYes, SaveFirstTime);
  static constexpr uint16_t kSamePort[] = {kProxyPorts[0]};
  add("storage/SaveProxySettings, unchanged", Flushes::kYes,
      [](benchmark::State& state, const Installation& at) {
        SaveProxySettings(state, at, kSamePort);
      });
  add("storage/SaveProxySettings, port changes", Flushes::kYes,
      [](benchmark::State& state, const Installation& at) {
        SaveProxySettings(state, at, kProxyPorts);
      });
  add("durability/save of a new account", Flushes::kYes,
      [](benchmark::State& state, const Installation& at) {
        DurabilityCost(state, at, Save::kNewAccount);
      });
  add("durability/save of the last account again", Flushes::kYes,
      [](benchmark::State& state, const Installation& at) {
        DurabilityCost(state, at, Save::kLastAgain);
      });
}

}  // namespace bench
}  // namespace kavri

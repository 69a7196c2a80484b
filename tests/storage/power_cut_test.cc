// A power cut at every system call of a run of storage operations, on a
// model of the disk that keeps only what was flushed, as LevelDB's fault
// injection environment does: a file holds what it held at its last flush
// (nothing, if it was made and never flushed), and a directory the entries
// it had at its last flush. After each cut the installation must read back
// consistent (the last account is none or an account on file; no account
// removed comes back), every operation that answered 1 before the cut must
// be there, and each file must hold its old or its new contents.
// POSIX only: the model follows the POSIX layer's flushes.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "storage/installation_files.h"
#include "storage/storage_fixture.h"
#include "support/fault_seam.h"

namespace kavri {
namespace test {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kNow = 2000000000;

using Inode = unsigned long long;

// The disk as a power cut would leave it: the installation as it was at the
// start (all of it on the disk), then each file's bytes and each
// directory's entries as of every flush, and every file or directory made.
class DiskModel : public FlushObserver {
 public:
  explicit DiskModel(const std::string& root) {
    struct stat status;
    EXPECT_EQ(0, lstat(root.c_str(), &status));
    root_ = status.st_ino;
    Record(root, 0, true);
  }

  void Made(size_t call, Inode inode) override {
    versions_[inode].push_back({call, false, {}, {}});
  }

  void Flushed(size_t call, int fd) override {
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, path, sizeof path - 1);
    ASSERT_GT(length, 0);
    path[length] = '\0';
    Record(path, call, false);
  }

  // The files below the root that a cut before the call with this index
  // leaves, as Snapshot gives them.
  Files At(size_t cut) const {
    Files files;
    Collect(root_, "", cut, &files);
    return files;
  }

 private:
  struct Entry {
    std::string name;
    Inode inode;
    bool directory;
  };
  struct Version {
    size_t call;
    bool atStart;  // on the disk before the run
    std::string bytes;
    std::vector<Entry> entries;
  };

  // The file or directory at `path` as it is now: a directory's entries
  // (and, at the start, everything below it), a file's bytes.
  void Record(const std::string& path, size_t call, bool atStart) {
    struct stat status;
    ASSERT_EQ(0, lstat(path.c_str(), &status));
    Version version = {call, atStart, {}, {}};
    if (S_ISDIR(status.st_mode)) {
      for (const auto& entry : fs::directory_iterator(path)) {
        struct stat child;
        ASSERT_EQ(0, lstat(entry.path().c_str(), &child));
        version.entries.push_back(
            {entry.path().filename().string(), child.st_ino, S_ISDIR(child.st_mode)});
        if (atStart) Record(entry.path().string(), call, true);
      }
    } else {
      version.bytes = ReadFileBytes(path);
    }
    versions_[status.st_ino].push_back(version);
  }

  // The last version of the inode before the cut: made and not flushed
  // since is empty.
  const Version* Before(Inode inode, size_t cut) const {
    const Version* found = nullptr;
    auto versions = versions_.find(inode);
    if (versions == versions_.end()) return nullptr;
    for (const Version& version : versions->second) {
      if (version.atStart || version.call < cut) found = &version;
    }
    return found;
  }

  void Collect(Inode directory, const std::string& prefix, size_t cut, Files* files) const {
    const Version* version = Before(directory, cut);
    if (version == nullptr) return;
    for (const Entry& entry : version->entries) {
      const std::string name = prefix + entry.name;
      if (entry.directory) {
        (*files)[name + "/"] = "";
        Collect(entry.inode, name + "/", cut, files);
      } else {
        const Version* file = Before(entry.inode, cut);
        (*files)[name] = file == nullptr ? "" : file->bytes;
      }
    }
  }

  Inode root_ = 0;
  std::map<Inode, std::vector<Version>> versions_;
};

struct Step {
  const char* name;
  bool strips;           // a save: it strips flag and data from the other records first
  const char* onTheWay;  // a key that it writes on its way
  std::function<int32_t(IClientStorage*)> run;
};

Step SaveStep(const char* name, uint32_t uin, const char* onTheWay = "") {
  return {name, true, onTheWay, [uin](IClientStorage* storage) {
            AccountInfo info = Account(uin, uin % 2 == 0 ? 1 : 0, 3, "power");
            return storage->SaveAccount(&info);
          }};
}

Step RemoveStep(const char* name, uint32_t uin) {
  return {name, false, "", [uin](IClientStorage* storage) { return storage->RemoveAccount(uin); }};
}

Step ProxyStep() {
  return {"a proxy save", false, "", [](IClientStorage* storage) {
            ProxySettings settings = {};
            settings.IfUseProxy = 1;
            settings.ProxyType = 2;
            settings.ProxyPort = 8080;
            strcpy(settings.ProxyIP, "cut.proxy.test");
            strcpy(settings.ProxyUserPwd, "power cut");
            return storage->SaveProxySettings(&settings);
          }};
}

// An installation, and the operations run on it one after another.
struct Scenario {
  const char* name;
  std::function<void(const TempDirectory& host)> setUp;
  std::vector<Step> steps;
};

std::string Records(uint32_t first, uint32_t count) {
  std::string file;
  for (uint32_t i = 0; i < count; ++i) file += Record(first + i, 1000 + i, 1, "old");
  return file;
}

const Scenario kScenarios[] = {
    {"ten accounts, the oldest the last account",
     [](const TempDirectory& host) {
       WriteFileBytes(host.PathOf("Config/Account.cfg"), Records(20001, 10));
       MakeDirectory(host.PathOf("Config/Users/20002"));
       WriteFileBytes(host.PathOf("Config/Users/20002/Config.ini"), "[LoginSet]\r\nIfIncog=1\r\n");
       WriteFileBytes(host.PathOf("Config/Info.ini"),
                      "[Public]\r\nLastVexaUin=20001\r\n[ProxySet]\r\nProxyIP=old.test\r\n");
     },
     {SaveStep("a save that evicts the last account", 30001, "Public/LastVexaUin=0"),
      SaveStep("a save that evicts another account", 30002),
      SaveStep("a save of a saved account", 20005), RemoveStep("a removal", 20007),
      RemoveStep("a removal of the last account", 20005), ProxyStep()}},
    {"a new installation",
     [](const TempDirectory&) {},
     {SaveStep("the first save", 40001), SaveStep("a second save", 40002),
      RemoveStep("a removal of the last account", 40002), ProxyStep()}},
};

// The number of the last account, 0 when there is none.
uint32_t LastAccountOf(const Files& files) {
  auto info = files.find("Config/Info.ini");
  if (info == files.end()) return 0;
  const std::string key = "LastVexaUin=";
  size_t at = info->second.find(key);
  return at == std::string::npos
             ? 0
             : static_cast<uint32_t>(std::stoul("0" + info->second.substr(at + key.size(), 10)));
}

// The valid accounts of the account file.
std::set<uint32_t> AccountsOf(const Files& files) {
  std::set<uint32_t> accounts;
  auto file = files.find("Config/Account.cfg");
  if (file == files.end()) return accounts;
  for (size_t i = 0; i + 25 <= file->second.size(); i += 25) {
    uint32_t uin = RecordUin(file->second, i / 25);
    if (uin > 10000) accounts.insert(uin);
  }
  return accounts;
}

class PowerCutTest : public StorageTest {};

TEST_F(PowerCutTest, EveryCutLeavesWhatAnsweredOneAndAConsistentInstallation) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    TempDirectory host;
    MakeDirectory(host.PathOf("Config/Users"));
    scenario.setUp(host);
    SetHostExecutableFileName(host.PathOf("host.exe"));

    // One run of the steps, each answering 1, with the disk modelled.
    std::vector<Files> after = {Snapshot(host.Path())};
    std::vector<size_t> ends;  // the calls made when each step had answered
    DiskModel disk(host.Path());
    {
      IClientStorage* storage = Create();
      FaultSeam seam;
      seam.SetTime(kNow);
      seam.Observe(&disk);
      for (const Step& step : scenario.steps) {
        ASSERT_EQ(1, step.run(storage)) << step.name;
        ends.push_back(seam.Calls().size());
        after.push_back(Snapshot(host.Path()));
      }
      storage->Release();
    }
    EXPECT_TRUE(SameFiles(after.back(), disk.At(ends.back())))
        << "the last step's end is not on the disk";

    TempDirectory rebooted;
    SetHostExecutableFileName(rebooted.PathOf("host.exe"));
    for (size_t cut = 0; cut <= ends.back(); ++cut) {
      size_t done = 0;
      while (done < ends.size() && ends[done] <= cut) ++done;
      const Step& step = scenario.steps[done < ends.size() ? done : ends.size() - 1];
      SCOPED_TRACE("a cut before call " + std::to_string(cut) + ", during " + step.name);
      const Files& old = after[done];
      const Files& fresh = after[done < ends.size() ? done + 1 : done];
      const Files now = disk.At(cut);
      ExpectOldOrNew(old, now, fresh, true, step.strips, step.onTheWay);

      // The last account is none or an account on file, and every account
      // listed was listed before the step or after it.
      const std::set<uint32_t> accounts = AccountsOf(now);
      const uint32_t last = LastAccountOf(now);
      EXPECT_TRUE(last == 0 || accounts.count(last) != 0)
          << "the last account " << last << " is not on file";
      for (uint32_t uin : accounts) {
        EXPECT_TRUE(AccountsOf(old).count(uin) != 0 || AccountsOf(fresh).count(uin) != 0)
            << uin << " came back";
      }
      for (uint32_t uin : AccountsOf(old)) {
        if (AccountsOf(fresh).count(uin) != 0) {
          EXPECT_EQ(1u, accounts.count(uin)) << uin << " was lost";
        }
      }

      // And the module reads it back so.
      Restore(rebooted.Path(), now);
      IClientStorage* storage = Create();
      AccountList list = {};
      EXPECT_EQ(1, storage->GetAccountList(&list));
      EXPECT_EQ(accounts.size(), list.Count);
      uint32_t read = 0;
      storage->GetLastUin(&read);
      EXPECT_EQ(last, read);
      storage->Release();
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace kavri

#endif  // !defined(_WIN32)

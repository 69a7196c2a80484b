// An installation that someone else has tampered with, and a host that has
// closed standard error or stopped in the middle of a write: symbolic links
// and FIFOs where the data files are, locks held by a stopped process. Each
// operation answers 0, touches nothing, and never waits without end.
// POSIX only: symbolic links, FIFOs and descriptors are the POSIX layer's.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/limits.h"
#include "runtime/registry_file_path.h"
#include "storage/installation_files.h"
#include "storage/storage_fixture.h"
#include "support/child_process.h"
#include "support/fault_seam.h"

namespace kavri {
namespace test {
namespace {

namespace fs = std::filesystem;

// The user that a test running as root gives itself up for.
constexpr uid_t kNobody = 65534;

class HostileFilesTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    WriteAccounts(Record(20001, 1000, 5, "kept") + Record(20002, 1001));
    WriteFileBytes(Config("Info.ini"),
                   "[Public]\r\nLastVexaUin=20001\r\n"
                   "[ProxySet]\r\nIfUseProxy=0\r\nProxyIP=x\r\nProxyPort=0\r\nProxyUserName=\r\n"
                   "ProxyUserPwd=\r\nProxyDomain=\r\nProxyType=0\r\n");
  }

  std::string Config(const std::string& name) const { return host_.PathOf("Config/" + name); }

  TempDirectory elsewhere_;
};

// What stands where a data file is expected, and what of the host's must
// then stay as it was.
struct Tampering {
  const char* what;
  std::function<void(HostileFilesTest&, const std::string& place, const std::string& target)> make;
};

TEST_F(HostileFilesTest, LinksAndFifosInPlaceOfDataFilesAreRefusedAndTouchNothing) {
  const std::string target = elsewhere_.PathOf("victim");
  const std::string victim(100, 'v');
  const Tampering kTamperings[] = {
      {"a symbolic link to another file",
       [&](HostileFilesTest&, const std::string& place, const std::string& to) {
         WriteFileBytes(to, victim);
         ASSERT_EQ(0, symlink(to.c_str(), place.c_str()));
       }},
      {"a dangling symbolic link",
       [](HostileFilesTest&, const std::string& place, const std::string& to) {
         ASSERT_EQ(0, symlink(to.c_str(), place.c_str()));
       }},
      {"a FIFO", [](HostileFilesTest&, const std::string& place,
                    const std::string&) { ASSERT_EQ(0, mkfifo(place.c_str(), 0600)); }},
  };
  const struct {
    const char* file;
    std::function<int32_t(IClientStorage*)> operation;
  } kCases[] = {
      {"Account.cfg",
       [](IClientStorage* storage) {
         AccountList list = {};
         return storage->GetAccountList(&list);
       }},
      {"Account.cfg",
       [](IClientStorage* storage) {
         AccountInfo info = Account(20002, 1);
         return storage->SaveAccount(&info);
       }},
      {"Account.cfg", [](IClientStorage* storage) { return storage->RemoveAccount(20001); }},
      {"Info.ini",
       [](IClientStorage* storage) {
         ProxySettings settings = {};
         return storage->GetProxySettings(&settings);
       }},
      {"Info.ini",
       [](IClientStorage* storage) {
         ProxySettings settings = {};
         strcpy(settings.ProxyIP, "evil.test");
         return storage->SaveProxySettings(&settings);
       }},
      {"Info.ini",
       [](IClientStorage* storage) {
         uint32_t uin = 0;
         return storage->GetLastUin(&uin);
       }},
  };
  for (const Tampering& tampering : kTamperings) {
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
      SCOPED_TRACE(std::string(tampering.what) + " as " + kCases[i].file + ", case " +
                   std::to_string(i));
      const std::string place = Config(kCases[i].file);
      const std::string accounts = ReadAccounts();
      const std::string info = Info();
      unlink(place.c_str());
      unlink(target.c_str());
      tampering.make(*this, place, target);
      EXPECT_EQ(0, kCases[i].operation(storage_));
      struct stat status;
      ASSERT_EQ(0, lstat(place.c_str(), &status));
      EXPECT_FALSE(S_ISREG(status.st_mode)) << "the link or FIFO was replaced";
      // A link's target keeps its bytes; a dangling link's is not created.
      if (FileExists(target)) {
        EXPECT_EQ(victim, ReadFileBytes(target)) << "written through the link";
      }
      unlink(place.c_str());
      // The other file of the installation stays as it was.
      if (std::string(kCases[i].file) == "Account.cfg") {
        WriteAccounts(accounts);
        EXPECT_EQ(info, Info());
      } else {
        WriteFileBytes(Config("Info.ini"), info);
        EXPECT_EQ(accounts, ReadAccounts());
      }
    }
  }
}

TEST_F(HostileFilesTest, AnAccountDirectoryThatIsALinkIsNeverWrittenOrReadThrough) {
  const std::string outside = elsewhere_.PathOf("outside");
  MakeDirectory(outside);
  WriteFileBytes(outside + "/Config.ini", "[LoginSet]\r\nIfIncog=7\r\n");
  ASSERT_EQ(0, symlink(outside.c_str(), Config("Users/20001").c_str()));

  AccountInfo info = Account(20001, 1);
  EXPECT_EQ(0, storage_->SaveAccount(&info));
  EXPECT_EQ("[LoginSet]\r\nIfIncog=7\r\n", ReadFileBytes(outside + "/Config.ini"));
  // The account is listed, with the option 0: its Config.ini is not read.
  AccountList list = {};
  EXPECT_EQ(1, storage_->GetAccountList(&list));
  EXPECT_NE(0, list.Count);
  for (uint32_t i = 0; i < list.Count; ++i) EXPECT_EQ(0, list.Entries[i].IfIncog);
}

// In a child, with standard error closed as some hosts do: every diagnostic
// line of a listing goes out while the account file is open (an account
// directory that is a link is reported), and none may go into the file.
TEST(HostileFilesChild, ListsWithStandardErrorClosed) {
  const std::string host = ChildInstructions();
  if (host.empty()) GTEST_SKIP() << "runs as a child of the other tests";
  SetHostExecutableFileName(host + "/host.exe");
  const std::string registry = host + "/kavri.ini";
  SetDLLRegistry(registry.c_str());
  auto* storage = static_cast<IClientStorage*>(CreateComponent(kStorageComponentID, 2));
  ASSERT_NE(nullptr, storage);
  close(STDERR_FILENO);
  AccountList list = {};
  storage->GetAccountList(&list);
  AccountInfo info = Account(20002);
  storage->SaveAccount(&info);
  storage->Release();
}

TEST_F(HostileFilesTest, AHostWithStandardErrorClosedGetsNoLineInItsFiles) {
  WriteFileBytes(host_.PathOf("kavri.ini"), "[4]\r\nOutputDebugString=V\r\n");
  ASSERT_EQ(0, symlink(elsewhere_.Path().c_str(), Config("Users/20001").c_str()));
  const std::string before = ReadAccounts();
  ChildProcess child("HostileFilesChild.ListsWithStandardErrorClosed", host_.Path());
  EXPECT_EQ(0, child.Wait());
  // Only the save's own change: 20002's record rewritten, 20001's stripped.
  const std::string after = ReadAccounts();
  ASSERT_EQ(before.size(), after.size()) << after;
  EXPECT_EQ(Record(20001, 1000), after.substr(0, 25));
  EXPECT_EQ(20002u, RecordUin(after, 1));
  EXPECT_EQ(std::string::npos, Info().find("Error")) << Info();
}

// In a child: "<host directory>": as a user of its own (root gives itself
// up for nobody, who owns the installation then), in a host directory it may
// enter but not read, saves, lists and removes an account.
TEST(UnreadableHostChild, SavesListsAndRemoves) {
  const std::string host = ChildInstructions();
  if (host.empty()) GTEST_SKIP() << "runs as a child of the other tests";
  if (geteuid() == 0) {
    ASSERT_EQ(0, setgid(kNobody));
    ASSERT_EQ(0, setuid(kNobody));
  }
  SetHostExecutableFileName(host + "/host.exe");
  auto* storage = static_cast<IClientStorage*>(CreateComponent(kStorageComponentID, 4));
  ASSERT_NE(nullptr, storage);
  AccountInfo info = Account(20003, 1);
  EXPECT_EQ(1, storage->SaveAccount(&info));
  AccountList list = {};
  EXPECT_EQ(1, storage->GetAccountList(&list));
  EXPECT_EQ(3, list.Count);
  EXPECT_EQ(1, storage->RemoveAccount(20003));
  EXPECT_EQ(1, storage->RemoveAccount(20001));
  storage->Release();
}

// A host directory that its user may enter but not list (mode 0311): the
// operations need nothing of it but a way through to Config.
TEST_F(HostileFilesTest, AHostDirectoryThatCannotBeReadIsNoObstacle) {
  if (geteuid() == 0) {
    for (const auto& entry : fs::recursive_directory_iterator(host_.Path())) {
      ASSERT_EQ(0, lchown(entry.path().c_str(), kNobody, kNobody));
    }
    ASSERT_EQ(0, chown(host_.Path().c_str(), kNobody, kNobody));
  }
  ASSERT_EQ(0, chmod(host_.Path().c_str(), 0311));
  ChildProcess child("UnreadableHostChild.SavesListsAndRemoves", host_.Path());
  EXPECT_EQ(0, child.Wait());
  ASSERT_EQ(0, chmod(host_.Path().c_str(), 0700));
  EXPECT_EQ(std::vector<uint32_t>{20002}, Listed());
}

// What a stopped process is in the middle of, and what another process must
// then give up on.
struct StoppedHolderCase {
  const char* name;
  // The stopped process's operation, and the call it stops at: the first
  // call of that name after the first of `after`.
  std::function<int32_t(IClientStorage*)> operation;
  const char* after;
  const char* stopAt;
  // What the others try meanwhile, each on a thread and a component of its
  // own: every one waits for the stopped holder, and answers 0.
  std::vector<std::function<int32_t(IClientStorage*)>> waiting;
};

const StoppedHolderCase kStoppedHolderCases[] = {
    {"a save stopped in its pass over the account file",
     [](IClientStorage* storage) {
       AccountInfo info = Account(20003, 1);
       return storage->SaveAccount(&info);
     },
     "fcntl",
     "pread",
     {[](IClientStorage* storage) {
        AccountInfo info = Account(20004);
        return storage->SaveAccount(&info);
      },
      [](IClientStorage* storage) { return storage->RemoveAccount(20002); },
      [](IClientStorage* storage) {
        AccountList list = {};
        return storage->GetAccountList(&list);
      }}},
    {"a proxy save stopped writing Info.ini",
     [](IClientStorage* storage) {
       ProxySettings settings = {};
       strcpy(settings.ProxyIP, "stopped.test");
       return storage->SaveProxySettings(&settings);
     },
     "open",
     "fsync",
     {[](IClientStorage* storage) {
       ProxySettings settings = {};
       strcpy(settings.ProxyIP, "waiting.test");
       return storage->SaveProxySettings(&settings);
     }}},
};

// The clock of both runs of a stopped holder's operation, the one in this
// process and the stopped one: a save stamps its record with it, and a
// child that starts a second later must still write the same bytes.
constexpr int64_t kStoppedHolderClock = 2000000000;

// The index of the first call named `name` after the first named `after`.
size_t CallAfter(const std::vector<std::string>& calls, const char* after, const char* name) {
  size_t i = 0;
  while (i < calls.size() && calls[i] != after) ++i;
  while (i < calls.size() && calls[i] != name) ++i;
  return i;
}

// In a child: "<host directory>|<case>|<call>": stops at the call and, once
// continued, ends the operation as one run does.
TEST(StoppedHolderChild, StopsAndGoesOn) {
  const std::string task = ChildInstructions();
  if (task.empty()) GTEST_SKIP() << "runs as a child of the other tests";
  const size_t first = task.find('|');
  const size_t second = task.find('|', first + 1);
  SetHostExecutableFileName(task.substr(0, first) + "/host.exe");
  const StoppedHolderCase& stopped = kStoppedHolderCases[std::stoul(task.substr(first + 1))];
  auto* storage = static_cast<IClientStorage*>(CreateComponent(kStorageComponentID, 3));
  ASSERT_NE(nullptr, storage);
  FaultSeam seam;
  seam.SetTime(kStoppedHolderClock);
  seam.StopProcessAt(std::stoul(task.substr(second + 1)));
  EXPECT_EQ(1, stopped.operation(storage));
  storage->Release();
}

// A process stopped while it holds a lock (by its user, or a debugger): the
// others wait for it kLockWaitMilliseconds, then answer 0 and touch nothing;
// the stopped process, continued, finishes its own operation.
TEST_F(HostileFilesTest, AStoppedHolderIsWaitedOutAndFinishesWhenContinued) {
  const Files initial = Snapshot(host_.Path());
  for (size_t which = 0; which < sizeof kStoppedHolderCases / sizeof kStoppedHolderCases[0];
       ++which) {
    const StoppedHolderCase& stopped = kStoppedHolderCases[which];
    SCOPED_TRACE(stopped.name);
    // The calls of one run, and the state it leaves.
    std::vector<std::string> calls;
    {
      FaultSeam seam;
      seam.SetTime(kStoppedHolderClock);
      ASSERT_EQ(1, stopped.operation(storage_));
      calls = seam.Calls();
    }
    const Files done = Snapshot(host_.Path());
    Restore(host_.Path(), initial);
    const size_t stopAt = CallAfter(calls, stopped.after, stopped.stopAt);
    ASSERT_LT(stopAt, calls.size());

    ChildProcess child("StoppedHolderChild.StopsAndGoesOn",
                       host_.Path() + "|" + std::to_string(which) + "|" + std::to_string(stopAt));
    ASSERT_TRUE(child.WaitUntilStopped());
    const Files held = Snapshot(host_.Path());
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    std::vector<int32_t> answers(stopped.waiting.size(), -1);
    for (size_t i = 0; i < stopped.waiting.size(); ++i) {
      threads.emplace_back([&, i] {
        IClientStorage* storage = Create();
        answers[i] = stopped.waiting[i](storage);
        storage->Release();
      });
    }
    for (std::thread& thread : threads) thread.join();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    for (int32_t answer : answers) EXPECT_EQ(0, answer);
    EXPECT_GE(waited, static_cast<long long>(kLockWaitMilliseconds)) << "gave up too soon";
    // A generous bound: it gave up, it did not hang.
    EXPECT_LT(waited, 5 * static_cast<long long>(kLockWaitMilliseconds));
    EXPECT_TRUE(SameFiles(held, Snapshot(host_.Path()))) << "a waiting operation wrote";

    child.Continue();
    EXPECT_EQ(0, child.Wait()) << "the stopped holder did not finish";
    EXPECT_TRUE(SameFiles(done, Snapshot(host_.Path())));
    Restore(host_.Path(), initial);
  }
}

}  // namespace
}  // namespace test
}  // namespace kavri

#endif  // !defined(_WIN32)

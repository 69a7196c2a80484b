// An installation that someone else has tampered with, and a host that has
// closed standard error or stopped in the middle of a write: symbolic links
// and FIFOs where the data files are, locks that are never given back. Each
// operation answers 0 at once, touches nothing, and never waits without end.
// POSIX only: symbolic links, FIFOs and descriptors are the POSIX layer's.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "runtime/registry_file_path.h"
#include "storage/storage_fixture.h"
#include "support/child_process.h"

namespace kavri {
namespace test {
namespace {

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
  AccountList list = {};
  EXPECT_EQ(0, storage_->GetAccountList(&list));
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

// A lock held by a process that stopped (here: held by this one through
// another open of the same directory, which flock tells apart as it does two
// processes): every operation that waits for it gives up after about a
// second and answers 0.
TEST_F(HostileFilesTest, ALockNeverGivenBackIsWaitedForOnlyAboutASecond) {
  const struct {
    const char* directory;
    std::function<int32_t(IClientStorage*)> operation;
  } kCases[] = {
      // The installation's lock, taken by a save and a removal.
      {"", [](IClientStorage* storage) { return storage->RemoveAccount(20001); }},
      {"",
       [](IClientStorage* storage) {
         AccountInfo info = Account(20003);
         return storage->SaveAccount(&info);
       }},
      // The lock of the writers of Info.ini, taken by a write that changes
      // a key.
      {"Config",
       [](IClientStorage* storage) {
         ProxySettings settings = {};
         return storage->SaveProxySettings(&settings);
       }},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.directory);
    const std::string before = ReadAccounts() + Info();
    int held = open(host_.PathOf(testCase.directory).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, flock(held, LOCK_EX));
    EXPECT_EQ(0, testCase.operation(storage_));
    close(held);
    EXPECT_EQ(before, ReadAccounts() + Info());
  }
}

}  // namespace
}  // namespace test
}  // namespace kavri

#endif  // !defined(_WIN32)

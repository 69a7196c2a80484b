// Each storage operation makes no more system calls than its floor, plus at
// most two: the floor is what any implementation with the same guarantees
// must make (a data file checked to be a regular file, never reached through
// a link, replaced whole and durably, under the locks that keep writers
// apart), built below from its parts. Counted through the fault seam's
// table, on POSIX, whose calls the layer makes itself.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <string>

#include "runtime/registry_file_path.h"
#include "storage/storage_fixture.h"
#include "support/fault_seam.h"

namespace kavri {
namespace test {
namespace {

constexpr int64_t kNow = 2000000000;

// The parts of a floor.
// The installation's lock: open the account file, fcntl, fstat (a regular
// file, not replaced meanwhile), close.
constexpr int kInstallationLock = 4;
// The account file for one pass: open, fstat (a regular file; its length),
// flock, close; then one read per block of 1280 records; and a pass that
// wrote flushes the file (fdatasync).
constexpr int kAccountFile = 4;
constexpr int kAccountFlush = 1;
constexpr int AccountFileReads(int records) { return (records + 1279) / 1280; }
// An INI file read: open, fstat (a regular file; its size), pread, close; a
// missing file is one open.
constexpr int kIniRead = 4;
constexpr int kIniMissing = 1;
// A key changed: the read, then the directory's writers' lock (open, flock),
// a look that no writer replaced the file meanwhile (lstat), the new file
// (open, write, fsync, close), rename, the directory flushed (fsync), the
// lock given back (close); the old file's mode given to the new one when it
// is not the new file's 0600 (fchmod).
constexpr int kIniReplace = kIniRead + 10;
constexpr int kModeKept = 1;
constexpr int kIniCreate = kIniMissing + 10;
// An account's directory: looked at (lstat) when listed and when saved;
// when it was not there, made (mkdir) and its parent flushed (open, fsync,
// close).
constexpr int kDirectoryLook = 1;
constexpr int kDirectoryCreated = 1 + 3;
// The protection key: its directory looked at (lstat), the key read (open,
// fstat, pread, close).
constexpr int kProtectionKey = 5;

class SystemCallCountTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // Ten accounts, an hour apart, the newest (20010) the last account, each
    // with its option; Info.ini with the proxy settings, as a host made it.
    std::string file;
    for (uint32_t i = 0; i < 10; ++i) {
      file += Record(20001 + i, static_cast<uint32_t>(kNow - 3600 * (10 - i)));
      const std::string directory = "Config/Users/" + std::to_string(20001 + i);
      MakeDirectory(host_.PathOf(directory));
      WriteFileBytes(host_.PathOf(directory + "/Config.ini"), "[LoginSet]\r\nIfIncog=0\r\n");
    }
    WriteAccounts(file);
    ASSERT_EQ(1, storage_->SaveProxySettings(&Proxy()));
    WriteFileBytes(host_.PathOf("Config/Info.ini"), "[Public]\r\nLastVexaUin=20010\r\n" + Info());
    chmod(host_.PathOf("Config/Info.ini").c_str(), 0644);
  }

  static const ProxySettings& Proxy() {
    static const ProxySettings settings = [] {
      ProxySettings proxy = {};
      proxy.IfUseProxy = 1;
      proxy.ProxyType = 2;
      proxy.ProxyPort = 3128;
      strcpy(proxy.ProxyIP, "10.0.0.1");
      strcpy(proxy.ProxyUserName, "user");
      strcpy(proxy.ProxyUserPwd, "secret");
      strcpy(proxy.ProxyDomain, "corp");
      return proxy;
    }();
    return settings;
  }
};

TEST_F(SystemCallCountTest, EveryOperationStaysWithinTwoCallsOfItsFloor) {
  const int kAccountReads = AccountFileReads(10);
  const struct {
    const char* name;
    int floor;
    std::function<int32_t(IClientStorage*)> run;
  } kCases[] = {
      {"GetAccountList, ten accounts with their options",
       kAccountFile + kAccountReads + 10 * (kDirectoryLook + kIniRead),
       [](IClientStorage* storage) {
         AccountList list = {};
         return storage->GetAccountList(&list);
       }},
      {"GetLastUin", kIniRead,
       [](IClientStorage* storage) {
         uint32_t uin = 0;
         return storage->GetLastUin(&uin);
       }},
      // The seven keys with one read of Info.ini, and the password opened.
      {"GetProxySettings", kIniRead + kProtectionKey,
       [](IClientStorage* storage) {
         ProxySettings settings = {};
         return storage->GetProxySettings(&settings);
       }},
      // The last account saved again a second later: its record rewritten,
      // its option and the last account already so.
      {"SaveAccount of the last account",
       kInstallationLock + kAccountFile + kAccountReads + 1 + kAccountFlush + kDirectoryLook +
           kIniRead + kIniRead,
       [](IClientStorage* storage) {
         AccountInfo info = Account(20010);
         return storage->SaveAccount(&info);
       }},
      {"SaveAccount of another saved account: the last account changes",
       kInstallationLock + kAccountFile + kAccountReads + 1 + kAccountFlush + kDirectoryLook +
           kIniRead + kIniReplace + kModeKept,
       [](IClientStorage* storage) {
         AccountInfo info = Account(20005);
         return storage->SaveAccount(&info);
       }},
      // The oldest account evicted (read again from the start, cleared, not
      // the last account), the new one appended, its directory and option
      // made, and the last account changed.
      {"SaveAccount of a new account, evicting the oldest",
       kInstallationLock + kAccountFile + kAccountReads + (kAccountReads + 1) + kIniRead + 1 +
           kAccountFlush + kDirectoryLook + kDirectoryCreated + kIniCreate + kIniReplace +
           kModeKept,
       [](IClientStorage* storage) {
         AccountInfo info = Account(30001);
         return storage->SaveAccount(&info);
       }},
      {"RemoveAccount of an account that is not the last",
       kInstallationLock + kIniRead + kAccountFile + kAccountReads + 1 + kAccountFlush,
       [](IClientStorage* storage) { return storage->RemoveAccount(20003); }},
      // One read of Info.ini, the stored password opened to compare with
      // the new one, and nothing written.
      {"SaveProxySettings of the same settings", kIniRead + kProtectionKey,
       [](IClientStorage* storage) { return storage->SaveProxySettings(&Proxy()); }},
      // The stored password opened to compare, the new one protected (the
      // key is read for each: no secret is kept between requests), and the
      // seven keys in one replacement of the file.
      {"SaveProxySettings of other settings",
       kProtectionKey + kProtectionKey + kIniReplace + kModeKept,
       [](IClientStorage* storage) {
         ProxySettings settings = {};
         settings.ProxyType = 1;
         settings.ProxyPort = 8080;
         strcpy(settings.ProxyIP, "10.0.0.2");
         strcpy(settings.ProxyUserName, "other");
         strcpy(settings.ProxyUserPwd, "other secret");
         strcpy(settings.ProxyDomain, "other corp");
         return storage->SaveProxySettings(&settings);
       }},
  };
  const std::string accounts = ReadAccounts();
  const std::string info = Info();
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.name);
    WriteAccounts(accounts);
    WriteFileBytes(host_.PathOf("Config/Info.ini"), info);
    chmod(host_.PathOf("Config/Info.ini").c_str(), 0644);
    FaultSeam seam;
    seam.SetTime(kNow);
    seam.Reset();
    ASSERT_EQ(1, testCase.run(storage_));
    const int calls = static_cast<int>(seam.Calls().size());
    std::cout << testCase.name << ": " << calls << " system calls, floor " << testCase.floor
              << "\n";
    EXPECT_LE(calls, testCase.floor + 2);
  }
}

}  // namespace
}  // namespace test
}  // namespace kavri

#endif  // !defined(_WIN32)

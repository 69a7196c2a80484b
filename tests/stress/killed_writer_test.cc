// Writers killed from outside at random moments. crash_point_test ends a
// writer itself, at the entry of each call of the module's table of calls,
// in one operation from one known state; what this test adds is the rest:
// - a real kill from another process (SIGKILL, TerminateProcess) of a
//   writer that runs without the fault seam, so that it lands between
//   calls, in the module's own code, in the calls that the C library and
//   libsodium make past the table, and inside a call that the kernel may
//   leave partly done (the write of an Info.ini that a big section of
//   another program's makes long);
// - writers that run operation after operation (saves of fourteen numbers
//   that evict again and again, removals, the proxy settings) on one
//   installation that is never put back, each starting on what the writers
//   killed before it left (leftovers, a last account forgotten on the way,
//   cleared records) and killed in turn.
// After each kill the files are whole (support/writer_installation.h), the
// proxy settings read back as the installation's or as a writer's, and the
// other program's key is kept; after the kills this process writes, finds
// no lock left held, and its write takes up what the killed ones left.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "storage/storage_fixture.h"
#include "support/child_process.h"
#include "support/test_files.h"
#include "support/writer_installation.h"

namespace kavri {
namespace test {
namespace {

// A section of another program, with many keys before its last: an
// Info.ini that takes a while to write, so that kills land in the middle of
// its writes.
std::string OtherSection() {
  std::string text = "[Other]\r\n";
  for (int i = 0; i < 2000; ++i) {
    text += "pad" + std::to_string(i) + "=" + std::string(40, 'x') + "\r\n";
  }
  return text + "Kept=as it was\r\n";
}

// In a child: "<host executable>|accounts" saves accounts (fourteen
// numbers, so that saves evict) and removes some, "<host executable>|proxy"
// writes the proxy settings, round after round until the process is killed
// (or ten seconds have passed, should its parent be gone).
TEST(KilledWriterChild, Writes) {
  const std::string task = ChildInstructions();
  if (task.empty()) GTEST_SKIP() << "runs as a child of the other tests";
  const size_t bar = task.rfind('|');
  SetHostExecutableFileName(task.substr(0, bar));
  const bool accounts = task.substr(bar + 1) == "accounts";
  auto* storage = static_cast<IClientStorage*>(CreateComponent(kStorageComponentID, 3));
  ASSERT_NE(nullptr, storage);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (uint32_t round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
    if (accounts) {
      AccountInfo info = Account(30000 + round % 14, round % 2, round, "killed");
      storage->SaveAccount(&info);
      if (round % 5 == 0) storage->RemoveAccount(30000 + (round * 3) % 14);
    } else {
      ProxySettings settings = {};
      const std::string tag = std::to_string(round);
      settings.ProxyType = 2;
      settings.ProxyPort = static_cast<uint16_t>(round);
      snprintf(settings.ProxyIP, sizeof settings.ProxyIP, "round-%s.test", tag.c_str());
      snprintf(settings.ProxyUserName, sizeof settings.ProxyUserName, "user-%s", tag.c_str());
      snprintf(settings.ProxyUserPwd, sizeof settings.ProxyUserPwd, "pwd-%s", tag.c_str());
      snprintf(settings.ProxyDomain, sizeof settings.ProxyDomain, "domain-%s", tag.c_str());
      storage->SaveProxySettings(&settings);
    }
  }
  storage->Release();
}

class KilledWriterTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    MakeWriterInstallation(host_);
    WriteFileBytes(InfoPath(), Info() + OtherSection());
    ASSERT_EQ(1, storage_->GetProxySettings(&installed_));
    installedLast_ = LastUin();
  }

  std::string InfoPath() const { return host_.PathOf("Config/Info.ini"); }

  // Starts the writer, lets it get some writes done, kills it at some point
  // of one, and checks what it left; `rounds` times.
  void KillWriterRepeatedly(const std::string& what, int rounds) {
    std::mt19937 random(
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const std::string accountsBefore = ReadAccounts();
      const std::string infoBefore = Info();
      ChildProcess writer("KilledWriterChild.Writes", host_.PathOf("host.exe") + "|" + what);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (ReadAccounts() == accountsBefore && Info() == infoBefore &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
      writer.Kill();
      EXPECT_NE(0, writer.Wait());
      ExpectWhole();
    }
  }

  void ExpectWhole() {
    ExpectWholeAfterEndedWriter(host_);
    ProxySettings settings = {};
    ASSERT_EQ(1, storage_->GetProxySettings(&settings));
    const std::string ip = settings.ProxyIP;
    EXPECT_TRUE(ip == installed_.ProxyIP || (ip.rfind("round-", 0) == 0 && ip.size() > 11)) << ip;
    const std::string password = settings.ProxyUserPwd;
    EXPECT_TRUE(password == installed_.ProxyUserPwd ||
                (password.rfind("pwd-", 0) == 0 && password.size() > 4))
        << password;
    char kept[64];
    platform::ReadProfileString("Other", "Kept", "", kept, sizeof kept, InfoPath().c_str());
    EXPECT_STREQ("as it was", kept);
  }

  // As the installation was made.
  ProxySettings installed_ = {};
  uint32_t installedLast_ = 0;
};

TEST_F(KilledWriterTest, AKilledSaveLoopLeavesTheFilesWhole) {
  KillWriterRepeatedly("accounts", 10);
  // The killed writers' locks went with them: this process saves and lists.
  AccountInfo info = Account(50000);
  ASSERT_EQ(1, storage_->SaveAccount(&info));
  std::vector<uint32_t> listed = Listed();
  EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), 50000u));
  EXPECT_EQ(50000u, LastUin());
  ExpectWhole();
}

TEST_F(KilledWriterTest, AKilledProxyWriterLeavesInfoWhole) {
  KillWriterRepeatedly("proxy", 20);
  ProxySettings settings = {};
  settings.ProxyType = 1;
  snprintf(settings.ProxyIP, sizeof settings.ProxyIP, "after.test");
  snprintf(settings.ProxyUserPwd, sizeof settings.ProxyUserPwd, "after");
  ASSERT_EQ(1, storage_->SaveProxySettings(&settings));
  ProxySettings read = {};
  ASSERT_EQ(1, storage_->GetProxySettings(&read));
  EXPECT_STREQ("after.test", read.ProxyIP);
  EXPECT_STREQ("after", read.ProxyUserPwd);
  EXPECT_EQ(installedLast_, LastUin());
  // This write replaced what a killed one left.
  EXPECT_EQ(std::vector<std::string>{}, LeftBeside(host_));
}

}  // namespace
}  // namespace test
}  // namespace kavri

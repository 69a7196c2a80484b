// A process killed (SIGKILL, TerminateProcess) in the middle of its writes
// leaves the files of the installation whole: the account file in whole
// records with no number twice, Info.ini readable with every key it had, and
// nothing beside them that a reader would take for one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "storage/storage_fixture.h"
#include "support/child_process.h"
#include "support/test_files.h"

namespace kavri {
namespace test {
namespace {

// The keys of Info.ini before the writer starts, with their values.
constexpr const char* kInfoKeys[][3] = {
    {"Public", "LastVexaUin", "12345"},     {"ProxySet", "IfUseProxy", "1"},
    {"ProxySet", "ProxyIP", "start.test"},  {"ProxySet", "ProxyPort", "8080"},
    {"ProxySet", "ProxyUserName", "start"}, {"ProxySet", "ProxyUserPwd", ""},
    {"ProxySet", "ProxyDomain", "start"},   {"ProxySet", "ProxyType", "0"},
    {"Other", "Kept", "as it was"},
};

// The keys above, with many more in [Other] before its last: a file that
// takes a while to write, so that kills land in the middle of writes.
std::string InitialInfo() {
  std::string text;
  std::string section;
  for (const auto& key : kInfoKeys) {
    if (section != key[0]) {
      section = key[0];
      text += "[" + section + "]\r\n";
    }
    if (section == "Other") {
      for (int i = 0; i < 2000; ++i)
        text += "pad" + std::to_string(i) + "=" + std::string(40, 'x') + "\r\n";
    }
    text += std::string(key[1]) + "=" + key[2] + "\r\n";
  }
  return text;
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
    WriteFileBytes(InfoPath(), InitialInfo());
    std::string file;
    for (uint32_t i = 0; i < 5; ++i) file += Record(40000 + i, 1000 + i, 7, "before");
    WriteAccounts(file);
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
    // Whole records, no number twice.
    const std::string file = ReadAccounts();
    EXPECT_EQ(0u, file.size() % 25) << file.size();
    std::set<uint32_t> numbers;
    for (size_t i = 0; i < file.size() / 25; ++i) {
      const uint32_t uin = RecordUin(file, i);
      if (uin > 10000) {
        EXPECT_TRUE(numbers.insert(uin).second) << uin << " twice";
      }
    }

    // Every key of Info.ini still there, with its old value or a new one.
    for (const auto& key : kInfoKeys) {
      char value[256];
      platform::ReadProfileString(key[0], key[1], "<missing>", value, sizeof value,
                                  InfoPath().c_str());
      EXPECT_STRNE("<missing>", value) << key[0] << " " << key[1];
    }
    ProxySettings settings = {};
    ASSERT_EQ(1, storage_->GetProxySettings(&settings));
    const std::string ip = settings.ProxyIP;
    EXPECT_TRUE(ip == "start.test" || (ip.rfind("round-", 0) == 0 && ip.size() > 11)) << ip;
    const std::string password = settings.ProxyUserPwd;
    EXPECT_TRUE(password.empty() || (password.rfind("pwd-", 0) == 0 && password.size() > 4))
        << password;
    char kept[64];
    platform::ReadProfileString("Other", "Kept", "", kept, sizeof kept, InfoPath().c_str());
    EXPECT_STREQ("as it was", kept);

    // Beside each file at most the new file of a killed INI write, under a
    // name that no reader takes for the file.
    for (const std::string& name : LeftBeside()) {
      EXPECT_TRUE(name == ReplacementFileName(InfoPath()) ||
                  name == ReplacementFileName(host_.PathOf("Config/Users/20001/Config.ini")))
          << name;
    }
  }

  // The files below Config other than the installation's own.
  std::vector<std::string> LeftBeside() const {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(host_.PathOf("Config"))) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_directory() && name != "Account.cfg" && name != "Info.ini" &&
          name != "Config.ini") {
        names.push_back(name);
      }
    }
    return names;
  }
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
  EXPECT_EQ(12345u, LastUin());
  // This write replaced what a killed one left.
  EXPECT_EQ(std::vector<std::string>{}, LeftBeside());
}

}  // namespace
}  // namespace test
}  // namespace kavri

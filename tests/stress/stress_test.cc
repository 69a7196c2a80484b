// Several processes on one installation at once. Each saves, removes and
// lists accounts of its own and writes the proxy settings, and records what
// every operation answered; afterwards the files must agree with every
// answer. The processes are this program again (tests/support/child_process.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "storage/storage_fixture.h"
#include "support/child_process.h"

namespace kavri {
namespace test {
namespace {

constexpr int kChildren = 3;
// Nine accounts in all: no save reaches the ten listed at which it evicts
// the oldest, which would be another writer's.
constexpr int kAccountsPerChild = 3;
constexpr int kOperations = 150;

uint32_t AccountOf(int child, int k) {
  return 20000 + 100 * static_cast<uint32_t>(child) + static_cast<uint32_t>(k);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// The writer and round that a text written by ProxyOf names, or "".
std::string TagOf(const std::string& text, const std::string& prefix, const std::string& suffix) {
  if (text.size() < prefix.size() + suffix.size() || text.compare(0, prefix.size(), prefix) != 0 ||
      text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return "";
  }
  return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
}

void CopyText(char (&field)[kProxyTextSize], const std::string& text) {
  snprintf(field, sizeof field, "%s", text.c_str());
}

// The proxy settings that writer `writer` (-1: the set-up) writes in round
// `round`: every text names both, so that a value read tells whose it is.
ProxySettings ProxyOf(int writer, int round) {
  ProxySettings settings = {};
  const std::string tag = std::to_string(writer) + "-" + std::to_string(round);
  settings.IfUseProxy = round % 2;
  settings.ProxyType = 1 + round % 2;
  settings.ProxyPort = static_cast<uint16_t>(1000 * (writer + 2) + round);
  CopyText(settings.ProxyIP, "proxy-" + tag + ".test");
  CopyText(settings.ProxyUserName, "user-" + tag);
  CopyText(settings.ProxyUserPwd, "pwd-" + tag);
  CopyText(settings.ProxyDomain, "domain-" + tag);
  return settings;
}

// In a child: "<host directory>|<child>|<log file>". One operation per log
// line: "save <uin> <incognito> <answer>", "remove <uin> <answer>",
// "list <count> <own listed uins...>", "proxy <round> <answer>". With the
// proxy settings a child also sets a key of its own in Info.ini, as another
// program of the installation might: no writer may lose another's key.
TEST(StressChild, Operates) {
  const std::vector<std::string> task = Split(ChildInstructions(), '|');
  if (task.empty()) GTEST_SKIP() << "runs as a child of the other tests";
  ASSERT_EQ(3u, task.size());
  SetHostExecutableFileName(task[0] + SystemSeparator() + "host.exe");
  const int child = std::stoi(task[1]);
  std::ofstream log(task[2]);
  auto* storage = static_cast<IClientStorage*>(CreateComponent(kStorageComponentID, 2));
  ASSERT_NE(nullptr, storage);
  std::mt19937 random(
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() + child));
  // Bounded in time as well, should the machine be very slow.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (int round = 0; round < kOperations && std::chrono::steady_clock::now() < deadline; ++round) {
    const uint32_t uin = AccountOf(child, static_cast<int>(random() % kAccountsPerChild));
    switch (random() % 4) {
      case 0: {
        const int32_t incognito = static_cast<int32_t>(random() % 2);
        AccountInfo info = Account(uin, incognito, static_cast<uint32_t>(round), "stress");
        log << "save " << uin << " " << incognito << " " << storage->SaveAccount(&info) << "\n";
        break;
      }
      case 1:
        log << "remove " << uin << " " << storage->RemoveAccount(uin) << "\n";
        break;
      case 2: {
        AccountList list = {};
        storage->GetAccountList(&list);
        log << "list " << list.Count;
        for (uint32_t i = 0; i < list.Count && i < kAccountListCapacity; ++i) {
          const uint32_t listed = list.Entries[i].Uin;
          if (listed / 100 == AccountOf(child, 0) / 100) log << " " << listed;
        }
        log << "\n";
        break;
      }
      default: {
        ProxySettings settings = ProxyOf(child, round);
        log << "proxy " << round << " " << storage->SaveProxySettings(&settings) << "\n";
        const std::string key = "child" + std::to_string(child);
        const std::string info =
            task[0] + SystemSeparator() + "Config" + SystemSeparator() + "Info.ini";
        ASSERT_TRUE(platform::WriteProfileValue("Stress", key.c_str(),
                                                std::to_string(round).c_str(), info.c_str())
                        .IsOk());
        break;
      }
    }
    log.flush();
  }
  storage->Release();
  ASSERT_TRUE(log.good());
}

class StressTest : public StorageTest {
 protected:
  std::string InfoValue(const char* section, const char* key) const {
    char value[256];
    platform::ReadProfileString(section, key, "<missing>", value, sizeof value,
                                host_.PathOf("Config/Info.ini").c_str());
    return value;
  }
};

// What one account's only writer was told, replayed.
struct AccountState {
  bool listed = false;
  bool saved = false;
  // A save that failed may have written the option or not.
  bool optionKnown = true;
  int32_t incognito = 0;
};

TEST_F(StressTest, ProcessesOnOneInstallationAgreeWithTheFiles) {
  // Written first, so that the key that protects the password exists before
  // the children race to use it.
  const ProxySettings initial = ProxyOf(-1, 0);
  ASSERT_EQ(1, storage_->SaveProxySettings(&initial));
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int child = 0; child < kChildren; ++child) {
    children.push_back(std::make_unique<ChildProcess>(
        "StressChild.Operates", host_.Path() + "|" + std::to_string(child) + "|" +
                                    host_.PathOf("log" + std::to_string(child) + ".txt")));
  }
  for (auto& child : children) EXPECT_EQ(0, child->Wait());

  // Every answer against the state its writer had made.
  std::map<uint32_t, AccountState> accounts;
  std::set<std::string> proxyTags = {"-1-0"};
  std::map<int, std::string> lastProxyRound;
  int contended = 0;
  for (int child = 0; child < kChildren; ++child) {
    std::ifstream log(host_.PathOf("log" + std::to_string(child) + ".txt"));
    int lines = 0;
    for (std::string line; std::getline(log, line); ++lines) {
      SCOPED_TRACE("child " + std::to_string(child) + ": " + line);
      const std::vector<std::string> word = Split(line, ' ');
      ASSERT_GE(word.size(), 2u);
      if (word[0] == "save") {
        AccountState& account = accounts[static_cast<uint32_t>(std::stoul(word[1]))];
        account.saved = true;
        account.incognito = std::stoi(word[2]);
        if (word[3] == "1") {
          account.listed = true;
          account.optionKnown = true;
        } else {
          ++contended;
          account.optionKnown = false;
        }
      } else if (word[0] == "remove") {
        AccountState& account = accounts[static_cast<uint32_t>(std::stoul(word[1]))];
        if (word[2] == "1") {
          EXPECT_TRUE(account.listed) << "removed an account that was not saved";
          account.listed = false;
        } else if (account.listed) {
          ++contended;
        }
      } else if (word[0] == "list") {
        std::set<uint32_t> listed;
        for (size_t i = 2; i < word.size(); ++i)
          listed.insert(static_cast<uint32_t>(std::stoul(word[i])));
        std::set<uint32_t> expected;
        for (int k = 0; k < kAccountsPerChild; ++k) {
          if (accounts[AccountOf(child, k)].listed) expected.insert(AccountOf(child, k));
        }
        EXPECT_LE(std::stoul(word[1]), static_cast<unsigned long>(kChildren * kAccountsPerChild));
        EXPECT_EQ(expected, listed);
      } else {
        ASSERT_EQ("proxy", word[0]);
        EXPECT_EQ("1", word[2]);
        proxyTags.insert(std::to_string(child) + "-" + word[1]);
        lastProxyRound[child] = word[1];
      }
    }
    EXPECT_GT(lines, 0);
  }
  // Others' work holds a lock for milliseconds: no operation may give up
  // on it.
  EXPECT_EQ(0, contended) << "operations that gave up on another's lock";

  // The account file: whole records, no number twice, and each account
  // listed exactly when its writer's answers say so.
  const std::string file = ReadAccounts();
  ASSERT_EQ(0u, file.size() % 25);
  std::set<uint32_t> inFile;
  for (size_t i = 0; i < file.size() / 25; ++i) {
    const uint32_t uin = RecordUin(file, i);
    if (uin <= 10000) continue;
    EXPECT_TRUE(inFile.insert(uin).second) << uin << " twice";
    EXPECT_TRUE(accounts.count(uin) == 1 && accounts[uin].saved) << uin << " never saved";
  }
  AccountList list = {};
  ASSERT_EQ(1, storage_->GetAccountList(&list));
  std::map<uint32_t, int32_t> listed;
  for (uint32_t i = 0; i < list.Count; ++i) listed[list.Entries[i].Uin] = list.Entries[i].IfIncog;
  for (const auto& [uin, account] : accounts) {
    SCOPED_TRACE(uin);
    EXPECT_EQ(account.listed, inFile.count(uin) == 1);
    EXPECT_EQ(account.listed, listed.count(uin) == 1);
    if (account.listed) {
      EXPECT_EQ(account.incognito, listed[uin]);
    }
    if (account.saved && account.optionKnown) {
      const std::string config =
          host_.PathOf("Config/Users/" + std::to_string(uin) + "/Config.ini");
      EXPECT_EQ(static_cast<uint32_t>(account.incognito),
                platform::ReadProfileInt("LoginSet", "IfIncog", -1, config.c_str()));
    }
  }

  // Info.ini: every key there, each value one that some writer wrote.
  const uint32_t last = platform::ReadProfileInt("Public", "LastVexaUin", -1,
                                                 host_.PathOf("Config/Info.ini").c_str());
  EXPECT_TRUE(last == 0 || accounts.count(last) == 1) << last;
  for (const auto& [child, round] : lastProxyRound) {
    EXPECT_EQ(round, InfoValue("Stress", ("child" + std::to_string(child)).c_str())) << child;
  }
  for (const char* key : {"IfUseProxy", "ProxyPort", "ProxyUserPwd", "ProxyType"}) {
    EXPECT_NE("<missing>", InfoValue("ProxySet", key)) << key;
  }
  ProxySettings settings = {};
  ASSERT_EQ(1, storage_->GetProxySettings(&settings));
  EXPECT_EQ(1u, proxyTags.count(TagOf(settings.ProxyIP, "proxy-", ".test"))) << settings.ProxyIP;
  EXPECT_EQ(1u, proxyTags.count(TagOf(settings.ProxyUserName, "user-", "")))
      << settings.ProxyUserName;
  EXPECT_EQ(1u, proxyTags.count(TagOf(settings.ProxyDomain, "domain-", "")))
      << settings.ProxyDomain;
  EXPECT_EQ(1u, proxyTags.count(TagOf(settings.ProxyUserPwd, "pwd-", ""))) << settings.ProxyUserPwd;
  EXPECT_EQ(1u, proxyTags.count(std::to_string(settings.ProxyPort / 1000 - 2) + "-" +
                                std::to_string(settings.ProxyPort % 1000)))
      << settings.ProxyPort;
}

// In a child: "<host directory>|<start file>|<shared number>|<own number>":
// waits for the start file, then saves the shared number and its own.
TEST(StressChild, SavesNewAccounts) {
  const std::vector<std::string> task = Split(ChildInstructions(), '|');
  if (task.empty()) GTEST_SKIP() << "runs as a child of the other tests";
  ASSERT_EQ(4u, task.size());
  SetHostExecutableFileName(task[0] + SystemSeparator() + "host.exe");
  auto* storage = static_cast<IClientStorage*>(CreateComponent(kStorageComponentID, 2));
  ASSERT_NE(nullptr, storage);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!FileExists(task[1]) && std::chrono::steady_clock::now() < deadline) {
    platform::SleepMilliseconds(1);
  }
  for (const std::string& number : {task[2], task[3]}) {
    AccountInfo info = Account(static_cast<uint32_t>(std::stoul(number)));
    EXPECT_EQ(1, storage->SaveAccount(&info)) << number;
  }
  storage->Release();
}

// Six processes save one new account at once, each while ten are listed, and
// then one of their own: the shared account is stored once, and every save
// evicts, so that ten stay listed. (Before a save held the installation
// across its passes, two saves appended the same account, and evictions at
// once left eleven to thirteen.)
TEST_F(StressTest, SixProcessesSavingOneNewAccountStoreItOnce) {
#if defined(_WIN32)
  constexpr int kRounds = 2;  // every process start under Wine takes a second
#else
  constexpr int kRounds = 10;
#endif
  constexpr int kSavers = 6;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string file;
    for (uint32_t i = 0; i < 10; ++i) file += Record(40001 + i, 1000 + i);
    WriteAccounts(file);
    const uint32_t shared = 50000 + static_cast<uint32_t>(round);
    const std::string start = host_.PathOf("start" + std::to_string(round));
    std::vector<std::unique_ptr<ChildProcess>> savers;
    for (int saver = 0; saver < kSavers; ++saver) {
      savers.push_back(std::make_unique<ChildProcess>(
          "StressChild.SavesNewAccounts", host_.Path() + "|" + start + "|" +
                                              std::to_string(shared) + "|" +
                                              std::to_string(60000 + 100 * round + saver)));
    }
    WriteFileBytes(start, "");
    for (auto& saver : savers) EXPECT_EQ(0, saver->Wait());

    const std::string after = ReadAccounts();
    ASSERT_EQ(0u, after.size() % 25);
    std::map<uint32_t, int> records;
    for (size_t i = 0; i < after.size() / 25; ++i) ++records[RecordUin(after, i)];
    EXPECT_EQ(1, records[shared]);
    for (const auto& [uin, count] : records) {
      if (uin > 10000) {
        EXPECT_EQ(1, count) << uin << " stored " << count << " times";
      }
    }
    EXPECT_EQ(10u, Listed().size());
  }
}

// In a child: "<host directory>|<start file>|<account>|<rounds>": waits for
// the start file, then saves, lists and removes its account, round after
// round; every answer must be 1.
TEST(StressChild, SavesListsAndRemovesItsOwn) {
  const std::vector<std::string> task = Split(ChildInstructions(), '|');
  if (task.empty()) GTEST_SKIP() << "runs as a child of the other tests";
  ASSERT_EQ(4u, task.size());
  SetHostExecutableFileName(task[0] + SystemSeparator() + "host.exe");
  auto* storage = static_cast<IClientStorage*>(CreateComponent(kStorageComponentID, 2));
  ASSERT_NE(nullptr, storage);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!FileExists(task[1]) && std::chrono::steady_clock::now() < deadline) {
    platform::SleepMilliseconds(1);
  }
  const uint32_t uin = static_cast<uint32_t>(std::stoul(task[2]));
  for (int round = 0; round < std::stoi(task[3]); ++round) {
    AccountInfo info = Account(uin, round % 2, static_cast<uint32_t>(round), "contended");
    EXPECT_EQ(1, storage->SaveAccount(&info)) << "save, round " << round;
    AccountList list = {};
    EXPECT_EQ(1, storage->GetAccountList(&list)) << "list, round " << round;
    bool listed = false;
    for (uint32_t i = 0; i < list.Count; ++i) listed = listed || list.Entries[i].Uin == uin;
    EXPECT_TRUE(listed) << "round " << round;
    EXPECT_EQ(1, storage->RemoveAccount(uin)) << "remove, round " << round;
  }
  storage->Release();
}

// Eight processes save, list and remove at once, with every core busy
// besides: each waits for the others' locks as long as they hold them, and
// none gives up. On Windows they reach the installation by different
// spellings of its path (another letter case, the short name, another drive
// letter), which must meet on the same locks.
TEST_F(StressTest, EightProcessesAtOnceUnderFullLoadNeverAnswerZero) {
#if defined(_WIN32)
  constexpr int kRounds = 5;
#else
  constexpr int kRounds = 25;
#endif
  constexpr int kProcesses = 8;
  const std::vector<std::string> spellings = SpellingsOf(host_.Path());
  const std::string start = host_.PathOf("start");
  std::atomic<bool> busy{true};
  std::vector<std::thread> load;
  for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i) {
    load.emplace_back([&busy] {
      volatile unsigned long spin = 0;
      while (busy.load(std::memory_order_relaxed)) ++spin;
    });
  }
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int child = 0; child < kProcesses; ++child) {
    const std::string& host = spellings[static_cast<size_t>(child) % spellings.size()];
    children.push_back(std::make_unique<ChildProcess>(
        "StressChild.SavesListsAndRemovesItsOwn",
        host + "|" + start + "|" + std::to_string(70001 + child) + "|" + std::to_string(kRounds)));
  }
  WriteFileBytes(start, "");
  for (auto& child : children) EXPECT_EQ(0, child->Wait()) << "a process answered 0";
  busy = false;
  for (std::thread& thread : load) thread.join();
  // Every account removed in the end, each record cleared once.
  EXPECT_TRUE(Listed().empty());
  const std::string file = ReadAccounts();
  EXPECT_EQ(0u, file.size() % 25);
  EXPECT_EQ(static_cast<size_t>(kProcesses * kRounds * 25), file.size());
}

}  // namespace
}  // namespace test
}  // namespace kavri

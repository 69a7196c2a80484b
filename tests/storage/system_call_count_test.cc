// Each storage operation makes no more system calls than its floor, plus at
// most two. The floor is support/floors.h: the same operation written as
// plain POSIX code that asks the system for no more than its guarantees
// need (the reason for each call is given there), and that the benchmarks
// time the module against. Both are counted the same way, as the kernel
// sees them (ptrace): every call, whoever makes it, on the same files.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <string>

#include "storage/storage_fixture.h"
#include "support/floors.h"
#include "support/system_call_counter.h"

namespace kavri {
namespace test {
namespace {

constexpr int64_t kNow = 2000000000;

std::string Joined(const std::vector<std::string>& calls) {
  std::string text;
  for (const std::string& call : calls) text += " " + call;
  return text;
}

class SystemCallCountTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // Ten accounts, an hour apart, 20001 the oldest, each with its option;
    // Info.ini with the proxy settings, as a host made it (readable by all).
    for (uint32_t i = 0; i < 10; ++i) {
      accounts_ += Record(20001 + i, static_cast<uint32_t>(kNow - 3600 * (10 - i)));
      const std::string directory = "Config/Users/" + std::to_string(20001 + i);
      MakeDirectory(host_.PathOf(directory));
      WriteFileBytes(host_.PathOf(directory + "/Config.ini"), "[LoginSet]\r\nIfIncog=0\r\n");
    }
    WriteAccounts(accounts_);
    ASSERT_EQ(1, storage_->SaveProxySettings(&Proxy()));
    proxyLines_ = Info();
  }

  // The installation as each count finds it: `last` the last account, and
  // no directory of the account that a new save makes.
  void Prepare(uint32_t last) {
    WriteAccounts(accounts_);
    const std::string info = host_.PathOf("Config/Info.ini");
    WriteFileBytes(info, "[Public]\r\nLastVexaUin=" + std::to_string(last) + "\r\n" + proxyLines_);
    chmod(info.c_str(), 0644);
    const std::string made = host_.PathOf("Config/Users/30001");
    unlink((made + "/Config.ini").c_str());
    rmdir(made.c_str());
  }

  static const ProxySettings& Proxy() {
    static const ProxySettings settings = [] {
      ProxySettings proxy = {};
      proxy.Size = sizeof(ProxySettings);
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

  static const ProxySettings& OtherProxy() {
    static const ProxySettings settings = [] {
      ProxySettings proxy = {};
      proxy.Size = sizeof(ProxySettings);
      proxy.ProxyType = 1;
      proxy.ProxyPort = 8080;
      strcpy(proxy.ProxyIP, "10.0.0.2");
      strcpy(proxy.ProxyUserName, "other");
      strcpy(proxy.ProxyUserPwd, "other secret");
      strcpy(proxy.ProxyDomain, "other corp");
      return proxy;
    }();
    return settings;
  }

  std::string accounts_;
  std::string proxyLines_;
};

TEST_F(SystemCallCountTest, EveryOperationStaysWithinTwoCallsOfItsFloor) {
  const floors::Paths paths(host_.Path());
  struct Case {
    const char* name;
    uint32_t last;  // the last account before the operation
    std::function<bool(IClientStorage*)> module;
    std::function<bool()> floor;
  };
  const AccountInfo lastAccount = Account(20010);
  const AccountInfo savedAccount = Account(20005);
  const AccountInfo newAccount = Account(30001);
  const Case kCases[] = {
      {"GetAccountList, ten accounts with their options", 20010,
       [](IClientStorage* storage) {
         AccountList list = {};
         return storage->GetAccountList(&list) == 1 && list.Count == 10;
       },
       [&] {
         AccountList list = {};
         return floors::GetAccountList(paths, &list) && list.Count == 10;
       }},
      {"GetLastUin", 20010,
       [](IClientStorage* storage) {
         uint32_t uin = 0;
         return storage->GetLastUin(&uin) == 1 && uin == 20010;
       },
       [&] {
         uint32_t uin = 0;
         return floors::GetLastUin(paths, &uin) && uin == 20010;
       }},
      {"GetProxySettings", 20010,
       [](IClientStorage* storage) {
         ProxySettings settings = {};
         return storage->GetProxySettings(&settings) == 1;
       },
       [&] {
         ProxySettings settings = {};
         return floors::GetProxySettings(paths, &settings);
       }},
      {"SaveAccount of the last account again", 20010,
       [&](IClientStorage* storage) { return storage->SaveAccount(&lastAccount) == 1; },
       [&] { return floors::SaveAccount(paths, lastAccount); }},
      {"SaveAccount of another saved account: the last account changes", 20010,
       [&](IClientStorage* storage) { return storage->SaveAccount(&savedAccount) == 1; },
       [&] { return floors::SaveAccount(paths, savedAccount); }},
      {"SaveAccount of a new account without a directory, evicting the oldest", 20010,
       [&](IClientStorage* storage) { return storage->SaveAccount(&newAccount) == 1; },
       [&] { return floors::SaveAccount(paths, newAccount); }},
      {"SaveAccount of a new account, evicting the oldest, which is the last account", 20001,
       [&](IClientStorage* storage) { return storage->SaveAccount(&newAccount) == 1; },
       [&] { return floors::SaveAccount(paths, newAccount); }},
      {"RemoveAccount of an account that is not the last", 20010,
       [](IClientStorage* storage) { return storage->RemoveAccount(20003) == 1; },
       [&] { return floors::RemoveAccount(paths, 20003); }},
      {"RemoveAccount of the last account", 20010,
       [](IClientStorage* storage) { return storage->RemoveAccount(20010) == 1; },
       [&] { return floors::RemoveAccount(paths, 20010); }},
      {"SaveProxySettings of the same settings", 20010,
       [](IClientStorage* storage) { return storage->SaveProxySettings(&Proxy()) == 1; },
       [&] { return floors::SaveProxySettings(paths, Proxy()); }},
      {"SaveProxySettings of other settings and password", 20010,
       [](IClientStorage* storage) { return storage->SaveProxySettings(&OtherProxy()) == 1; },
       [&] { return floors::SaveProxySettings(paths, OtherProxy()); }},
  };
  for (const Case& testCase : kCases) {
    SCOPED_TRACE(testCase.name);
    Prepare(testCase.last);
    const SystemCallCount module = CountSystemCalls([&] { return testCase.module(storage_); });
    if (!module.traced) GTEST_SKIP() << "this process may not trace its children (ptrace)";
    const std::string moduleResult = ReadAccounts() + Info();
    Prepare(testCase.last);
    const SystemCallCount floor = CountSystemCalls(testCase.floor);
    ASSERT_TRUE(module.succeeded);
    ASSERT_TRUE(floor.traced && floor.succeeded) << "the floor failed:" << Joined(floor.calls);
    std::cout << testCase.name << ": " << module.calls.size() << " system calls, floor "
              << floor.calls.size() << "\n";
    EXPECT_LE(module.calls.size(), floor.calls.size() + 2)
        << "module:" << Joined(module.calls) << "\nfloor: " << Joined(floor.calls);
    (void)moduleResult;
  }
}

}  // namespace
}  // namespace test
}  // namespace kavri

#endif  // !defined(_WIN32)

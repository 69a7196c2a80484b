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
#include <map>
#include <string>
#include <vector>

#include "storage/storage_fixture.h"
#include "support/floors.h"
#include "support/storage_operations.h"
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

  std::string accounts_;
  std::string proxyLines_;
};

// A floor: the operation as plain POSIX code, giving what it read as the
// operation gives it (Describe).
using Floor = std::function<bool(std::string* result)>;

struct Case {
  const char* name;
  uint32_t last;  // the last account before the operation
  int32_t (*module)(IClientStorage* storage, std::string* result);
  Floor floor;
};

TEST_F(SystemCallCountTest, EveryOperationStaysWithinTwoCallsOfItsFloor) {
  const floors::Paths paths(host_.Path());
  // The floor of each operation of the table, by its name.
  const std::map<std::string, Floor> floorOf = {
      {"GetAccountList",
       [&](std::string* result) {
         AccountList list = {};
         const bool read = floors::GetAccountList(paths, &list);
         *result = Describe(list);
         return read;
       }},
      {"GetLastUin",
       [&](std::string* result) {
         uint32_t uin = 0;
         const bool read = floors::GetLastUin(paths, &uin);
         *result = std::to_string(uin);
         return read;
       }},
      {"GetProxySettings",
       [&](std::string* result) {
         ProxySettings settings = {};
         const bool read = floors::GetProxySettings(paths, &settings);
         *result = Describe(settings);
         return read;
       }},
      {"SaveAccount of a saved account that is not the last: the last account changes",
       [&](std::string*) { return floors::SaveAccount(paths, SavedAccount()); }},
      {"SaveAccount of a new account, evicting the oldest, which is the last account",
       [&](std::string*) { return floors::SaveAccount(paths, NewAccount()); }},
      {"RemoveAccount of the last account",
       [&](std::string*) { return floors::RemoveAccount(paths, kOperationsLastAccount); }},
      {"SaveProxySettings of other settings and password",
       [&](std::string*) { return floors::SaveProxySettings(paths, OtherProxySettings()); }},
  };
  std::vector<Case> cases;
  for (const StorageOperation& operation : StorageOperations()) {
    const auto floor = floorOf.find(operation.name);
    ASSERT_NE(floorOf.end(), floor) << "no floor for " << operation.name;
    cases.push_back({operation.name, kOperationsLastAccount, operation.run, floor->second});
  }
  // And the cases of this test's own: where the last account or the
  // settings already stored change what an operation must ask.
  cases.push_back({"SaveAccount of the last account again", 20010,
                   [](IClientStorage* storage, std::string*) {
                     const AccountInfo info = Account(20010);
                     return storage->SaveAccount(&info);
                   },
                   [&](std::string*) { return floors::SaveAccount(paths, Account(20010)); }});
  cases.push_back({"SaveAccount of a new account without a directory, evicting the oldest", 20010,
                   [](IClientStorage* storage, std::string*) {
                     const AccountInfo info = Account(30001);
                     return storage->SaveAccount(&info);
                   },
                   [&](std::string*) { return floors::SaveAccount(paths, Account(30001)); }});
  cases.push_back(
      {"RemoveAccount of an account that is not the last", 20010,
       [](IClientStorage* storage, std::string*) { return storage->RemoveAccount(20003); },
       [&](std::string*) { return floors::RemoveAccount(paths, 20003); }});
  cases.push_back(
      {"SaveProxySettings of the same settings", 20010,
       [](IClientStorage* storage, std::string*) { return storage->SaveProxySettings(&Proxy()); },
       [&](std::string*) { return floors::SaveProxySettings(paths, Proxy()); }});

  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // What the operation must give back: what its floor read.
    Prepare(testCase.last);
    std::string expected;
    ASSERT_TRUE(testCase.floor(&expected)) << "the floor failed";
    Prepare(testCase.last);
    const SystemCallCount module = CountSystemCalls([&] {
      std::string result;
      return testCase.module(storage_, &result) == 1 && result == expected;
    });
    if (!module.traced) GTEST_SKIP() << "this process may not trace its children (ptrace)";
    Prepare(testCase.last);
    std::string ignored;
    const SystemCallCount floor = CountSystemCalls([&] { return testCase.floor(&ignored); });
    ASSERT_TRUE(module.succeeded) << "it failed, or gave back other than " << expected;
    ASSERT_TRUE(floor.traced && floor.succeeded) << "the floor failed:" << Joined(floor.calls);
    std::cout << testCase.name << ": " << module.calls.size() << " system calls, floor "
              << floor.calls.size() << "\n";
    EXPECT_LE(module.calls.size(), floor.calls.size() + 2)
        << "module:" << Joined(module.calls) << "\nfloor: " << Joined(floor.calls);
  }
}

}  // namespace
}  // namespace test
}  // namespace kavri

#endif  // !defined(_WIN32)

// A host directory of the test's own with Config and Config/Users, a Storage
// component created through the export, and account files built byte by byte.
#ifndef KAVRI_TESTS_STORAGE_STORAGE_FIXTURE_H_
#define KAVRI_TESTS_STORAGE_STORAGE_FIXTURE_H_

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kavri/client_storage.h"
#include "kavri/exports.h"
#include "support/account_records.h"
#include "support/host_executable_seam.h"
#include "support/test_files.h"

namespace kavri {
namespace test {

inline AccountInfo Account(uint32_t uin, int32_t incognito = 0, uint32_t flag = 0,
                           const std::string& data = "") {
  AccountInfo info = {};
  info.Uin = uin;
  info.IfIncog = incognito;
  info.AccountFlag = flag;
  for (size_t i = 0; i < data.size() && i < 16; ++i)
    info.AccountData[i] = static_cast<uint8_t>(data[i]);
  return info;
}

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if !defined(_WIN32)
    // The user's protection key lives in a directory of the test's own; child
    // processes inherit it.
    setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
#endif
    SetHostExecutableFileName(host_.PathOf("host.exe"));
    MakeDirectory(host_.PathOf("Config/Users"));
    storage_ = Create();
    ASSERT_NE(nullptr, storage_);
  }
  void TearDown() override {
    if (storage_ != nullptr) storage_->Release();
    SetHostExecutableFileName("C:\\Host\\host.exe");
#if !defined(_WIN32)
    unsetenv("XDG_CONFIG_HOME");
#endif
  }

  static IClientStorage* Create() {
    return static_cast<IClientStorage*>(CreateComponent(kStorageComponentID, 1));
  }

  std::string AccountFile() const { return host_.PathOf("Config/Account.cfg"); }
  std::string ReadAccounts() const { return ReadFileBytes(AccountFile()); }
  void WriteAccounts(const std::string& bytes) const { WriteFileBytes(AccountFile(), bytes); }
  std::string Info() const { return ReadFileBytes(host_.PathOf("Config/Info.ini")); }

  // The listed numbers, in list order.
  std::vector<uint32_t> Listed() {
    AccountList list = {};
    EXPECT_EQ(1, storage_->GetAccountList(&list));
    std::vector<uint32_t> numbers;
    for (uint32_t i = 0; i < list.Count; ++i) numbers.push_back(list.Entries[i].Uin);
    return numbers;
  }

  uint32_t LastUin() {
    uint32_t uin = 0xDEADBEEF;
    storage_->GetLastUin(&uin);
    return uin;
  }

  TempDirectory host_;
  TempDirectory config_;  // the user's configuration directory
  IClientStorage* storage_ = nullptr;
};

}  // namespace test
}  // namespace kavri

#endif  // KAVRI_TESTS_STORAGE_STORAGE_FIXTURE_H_

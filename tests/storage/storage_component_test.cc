// The Storage component as the host sees it: its identity and slots, null
// arguments, a missing Config directory, and several objects, threads and
// processes on one installation.
#include <atomic>
#include <set>
#include <thread>

#include "platform/platform.h"
#include "storage/storage_fixture.h"
#include "support/child_process.h"

namespace kavri {
namespace test {
namespace {

using StorageComponentTest = StorageTest;

TEST_F(StorageComponentTest, IdentityAndTheHostsSlotOrder) {
  EXPECT_EQ(4, storage_->GetComponentID());
  EXPECT_EQ(1, storage_->GetComponentConstant());
  WriteAccounts(Record(10001, 1));
  WriteFileBytes(host_.PathOf("Config/Info.ini"), "[Public]\r\nLastVexaUin=10001\r\n");
  // Called by slot, as the public header's C declarations say a host calls
  // them (on 32-bit x86 a thiscall, made as __fastcall).
  auto* host = reinterpret_cast<KavriIClientStorage*>(storage_);
  const KavriIClientStorageSlots* slots = host->slots;
  AccountList list = {};
  EXPECT_EQ(1, slots->GetAccountList(KAVRI_SLOT_THIS(host), &list));
  EXPECT_EQ(1, list.Count);
  uint32_t last = 0;
  EXPECT_EQ(1, slots->GetLastUin(KAVRI_SLOT_THIS(host), &last));
  EXPECT_EQ(10001u, last);
  EXPECT_EQ(1, slots->RemoveAccount(KAVRI_SLOT_THIS(host), 10001));
  AccountInfo info = Account(10005);
  EXPECT_EQ(1, slots->SaveAccount(KAVRI_SLOT_THIS(host), &info));
  ProxySettings settings = {};
  settings.ProxyPort = 8080;
  EXPECT_EQ(1, slots->SaveProxySettings(KAVRI_SLOT_THIS(host), &settings));
  settings.ProxyPort = 0;
  EXPECT_EQ(1, slots->GetProxySettings(KAVRI_SLOT_THIS(host), &settings));
  EXPECT_EQ(8080, settings.ProxyPort);
  EXPECT_EQ(4, slots->GetComponentID(KAVRI_SLOT_THIS(host)));
  EXPECT_EQ(1, slots->GetComponentConstant(KAVRI_SLOT_THIS(host)));
}

TEST_F(StorageComponentTest, NullArgumentsTouchNothing) {
  EXPECT_EQ(0, storage_->GetAccountList(nullptr));
  EXPECT_EQ(0, storage_->GetLastUin(nullptr));
  EXPECT_EQ(0, storage_->SaveAccount(nullptr));
  EXPECT_FALSE(FileExists(AccountFile()));
  EXPECT_FALSE(FileExists(host_.PathOf("Config/Info.ini")));
}

TEST_F(StorageComponentTest, ReleasingRightAfterCreationLeavesEveryFileAlone) {
  IClientStorage* other = Create();
  other->Release();
  EXPECT_FALSE(FileExists(AccountFile()));
}

TEST_F(StorageComponentTest, TwoObjectsSeeTheSameData) {
  IClientStorage* other = Create();
  ASSERT_NE(nullptr, other);
  EXPECT_NE(storage_, other);
  AccountInfo info = Account(10007);
  ASSERT_EQ(1, other->SaveAccount(&info));
  EXPECT_EQ((std::vector<uint32_t>{10007}), Listed());
  EXPECT_EQ(10007u, LastUin());
  other->Release();
}

TEST(StorageWithoutConfigTest, EveryOperationReturnsAndNothingIsCreated) {
  TempDirectory host;
  SetHostExecutableFileName(host.PathOf("host.exe"));
  auto* storage = static_cast<IClientStorage*>(CreateComponent(kStorageComponentID, 1));
  ASSERT_NE(nullptr, storage);
  AccountList list = {};
  list.Count = 5;
  EXPECT_EQ(1, storage->GetAccountList(&list));
  EXPECT_EQ(0, list.Count);
  AccountInfo info = Account(10001);
  EXPECT_EQ(0, storage->SaveAccount(&info));
  EXPECT_EQ(0, storage->RemoveAccount(10001));
  uint32_t last = 1;
  EXPECT_EQ(0, storage->GetLastUin(&last));
  EXPECT_FALSE(FileExists(host.PathOf("Config")));
  storage->Release();
  SetHostExecutableFileName("C:\\Host\\host.exe");
}

// A pass that finds the file held by another waits for it instead of taking
// the file for empty, which would append a second record for the account.
TEST_F(StorageComponentTest, SaveWaitsForAFileHeldByAnotherPass) {
  WriteAccounts(Record(10001, 1) + Record(10002, 2));
  platform::Status opened;
  platform::File held = platform::OpenExclusive(AccountFile().c_str(), &opened);
  ASSERT_TRUE(held.IsOpen());
  std::thread releaser([&held] {
    platform::SleepMilliseconds(200);
    static_cast<void>(held.Close());
  });
  AccountInfo info = Account(10002);
  EXPECT_EQ(1, storage_->SaveAccount(&info));
  releaser.join();
  EXPECT_EQ(50u, ReadAccounts().size());
}

TEST_F(StorageComponentTest, SaveThatCannotReadTheFileAppendsNothing) {
  WriteAccounts(Record(10002, 2));
  platform::Status opened;
  platform::File held = platform::OpenExclusive(AccountFile().c_str(), &opened);
  ASSERT_TRUE(held.IsOpen());
  // Each waits the whole bound for the file; the save and the listing at
  // once, on threads and components of their own.
  int32_t saved = -1;
  std::thread save([&] {
    IClientStorage* storage = Create();
    AccountInfo info = Account(10002);
    saved = storage->SaveAccount(&info);
    storage->Release();
  });
  // A file that is there but stayed held is no empty list.
  AccountList list = {};
  EXPECT_EQ(0, storage_->GetAccountList(&list));
  EXPECT_EQ(0, list.Count);
  save.join();
  EXPECT_EQ(0, saved);
  EXPECT_EQ(0, storage_->RemoveAccount(10002));
  static_cast<void>(held.Close());
  EXPECT_EQ(Record(10002, 2), ReadAccounts());
  EXPECT_EQ(0u, LastUin());  // saved as last, then forgotten by the removal
}

// No two valid records with one number, and only whole records.
void ExpectFileWhole(const std::string& file) {
  EXPECT_EQ(0u, file.size() % 25) << file.size();
  std::set<uint32_t> seen;
  for (size_t i = 0; i < file.size() / 25; ++i) {
    uint32_t uin = RecordUin(file, i);
    if (uin > 10000) {
      EXPECT_TRUE(seen.insert(uin).second) << "two records of " << uin;
    }
  }
}

// Saves and removes the accounts first..first+count-1, several rounds.
void SaveAndRemove(IClientStorage* storage, uint32_t first, uint32_t count) {
  for (int round = 0; round < 3; ++round) {
    for (uint32_t uin = first; uin < first + count; ++uin) {
      AccountInfo info = Account(uin);
      storage->SaveAccount(&info);
    }
    for (uint32_t uin = first; uin < first + count; uin += 2) storage->RemoveAccount(uin);
  }
}

TEST_F(StorageComponentTest, TwoObjectsInTwoThreadsKeepTheFileWhole) {
  IClientStorage* other = Create();
  std::thread second([other] { SaveAndRemove(other, 20000, 8); });
  SaveAndRemove(storage_, 30000, 8);
  second.join();
  other->Release();
  ExpectFileWhole(ReadAccounts());
}

TEST_F(StorageComponentTest, TwoProcessesKeepTheFileWhole) {
  ChildProcess child("StorageChild.SavesAndRemoves", host_.PathOf("host.exe"));
  SaveAndRemove(storage_, 30000, 8);
  EXPECT_EQ(0, child.Wait());
  ExpectFileWhole(ReadAccounts());
}

// Runs only as the child of the test above.
TEST(StorageChild, SavesAndRemoves) {
  std::string hostExecutable = ChildInstructions();
  if (hostExecutable.empty()) GTEST_SKIP() << "runs as a child process only";
  SetHostExecutableFileName(hostExecutable);
  auto* storage = static_cast<IClientStorage*>(CreateComponent(kStorageComponentID, 2));
  ASSERT_NE(nullptr, storage);
  SaveAndRemove(storage, 20000, 8);
  storage->Release();
}

}  // namespace
}  // namespace test
}  // namespace kavri

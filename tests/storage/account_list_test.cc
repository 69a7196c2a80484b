// Reading the account list from account files built byte by byte.
#include <cstring>
#include <random>

#include "storage/client_storage.h"
#include "storage/storage_fixture.h"

namespace kavri {
namespace test {
namespace {

using AccountListTest = StorageTest;

TEST_F(AccountListTest, MissingFileIsCreatedEmptyAndListsNothing) {
  EXPECT_TRUE(Listed().empty());
  EXPECT_TRUE(FileExists(AccountFile()));
  EXPECT_EQ("", ReadAccounts());
}

TEST_F(AccountListTest, OnlyNumbersAbove10000AreListedAndAShortPieceCounts) {
  // The short piece at the end has its number and part of its data; the
  // missing bytes read as zeros.
  std::string piece = Record(20002, 0, 0).substr(0, 6);
  WriteAccounts(Record(0, 9) + Record(1, 9) + Record(10000, 9) + Record(10001, 5, 3, "d") + piece);
  AccountList list = {};
  ASSERT_EQ(1, storage_->GetAccountList(&list));
  ASSERT_EQ(2, list.Count);
  EXPECT_EQ(10001u, list.Entries[0].Uin);
  EXPECT_EQ(5u, list.Entries[0].SaveTime);
  EXPECT_EQ(3u, list.Entries[0].AccountFlag);
  EXPECT_EQ('d', list.Entries[0].AccountData[0]);
  EXPECT_EQ(20002u, list.Entries[1].Uin);
  EXPECT_EQ(0u, list.Entries[1].SaveTime);
}

// Below a host directory of 235 characters the account file fits the
// 259-character paths, but no account's Config.ini does: every account is
// listed, with the option 0, and the listing answers 1.
TEST_F(AccountListTest, AHostTooDeepForTheOptionsStillListsItsAccounts) {
  const std::string deep =
      host_.Path() + SystemSeparator() + std::string(235 - host_.Path().size() - 1, 'd');
  MakeDirectory(deep + SystemSeparator() + "Config");
  WriteFileBytes(deep + SystemSeparator() + "Config" + SystemSeparator() + "Account.cfg",
                 Record(30003, 3) + Record(40004, 4));
  SetHostExecutableFileName(deep + SystemSeparator() + "host.exe");
  AccountList list = {};
  list.Entries[0].IfIncog = 9;
  EXPECT_EQ(1, storage_->GetAccountList(&list));
  ASSERT_EQ(2, list.Count);
  EXPECT_EQ(40004u, list.Entries[0].Uin);
  EXPECT_EQ(0, list.Entries[0].IfIncog);
  EXPECT_EQ(30003u, list.Entries[1].Uin);
  EXPECT_EQ(0, list.Entries[1].IfIncog);
}

TEST_F(AccountListTest, IncognitoOptionComesFromTheAccountsOwnConfig) {
  MakeDirectory(host_.PathOf("Config/Users/30003"));
  WriteFileBytes(host_.PathOf("Config/Users/30003/Config.ini"), "[LoginSet]\r\nIfIncog=7\r\n");
  MakeDirectory(host_.PathOf("Config/Users/40004"));
  WriteAccounts(Record(30003, 3) + Record(40004, 2) + Record(50005, 1));
  AccountList list = {};
  list.Entries[1].IfIncog = 99;  // not the caller's value: read afresh
  ASSERT_EQ(1, storage_->GetAccountList(&list));
  ASSERT_EQ(3, list.Count);
  EXPECT_EQ(7, list.Entries[0].IfIncog);
  EXPECT_EQ(0, list.Entries[1].IfIncog);
  EXPECT_EQ(0, list.Entries[2].IfIncog);
}

TEST_F(AccountListTest, NewestFirstByUnsignedTimeWithTheExchangeSortsOrder) {
  WriteAccounts(Record(10101, 0x7FFFFFFF) + Record(10102, 0x80000000));
  EXPECT_EQ((std::vector<uint32_t>{10102, 10101}), Listed());
  // P and Q are equally old: the exchange sort lists R, Q, P.
  WriteAccounts(Record(11111, 100) + Record(22222, 100) + Record(33333, 200));
  EXPECT_EQ((std::vector<uint32_t>{33333, 22222, 11111}), Listed());
}

TEST_F(AccountListTest, WritesOnlyTheFilledEntriesCountAndSize) {
  WriteAccounts(Record(10001, 1) + Record(10002, 2));
  AccountList list;
  memset(&list, 0xAB, sizeof list);
  ASSERT_EQ(1, storage_->GetAccountList(&list));
  EXPECT_EQ(2, list.Count);
  EXPECT_EQ(0xABAB, list.Reserved);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(36, list.Entries[i].Size);
    EXPECT_EQ(0xAB, list.Entries[i].Unused[0]);
    EXPECT_EQ(0xAB, list.Entries[i].Unused[1]);
  }
  const unsigned char* rest = reinterpret_cast<const unsigned char*>(&list.Entries[2]);
  for (size_t i = 0; i < sizeof(AccountInfo) * (kAccountListCapacity - 2); ++i) {
    ASSERT_EQ(0xAB, rest[i]) << "byte " << i << " past the filled entries";
  }
}

TEST_F(AccountListTest, MoreThanTwentyValidRecordsListTheTwentyNewest) {
  // Times 1..30 in a shuffled order; the newest twenty (11..30) are listed.
  std::string file;
  for (uint32_t i = 0; i < 30; ++i) {
    uint32_t time = (i * 7) % 30 + 1;
    file += Record(100000 + time, time);
  }
  WriteAccounts(file);
  struct {
    AccountList list;
    unsigned char guard[64];
  } buffer;
  memset(&buffer, 0x5A, sizeof buffer);
  ASSERT_EQ(1, storage_->GetAccountList(&buffer.list));
  ASSERT_EQ(20, buffer.list.Count);
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(30 - i, buffer.list.Entries[i].SaveTime);
  for (unsigned char byte : buffer.guard) ASSERT_EQ(0x5A, byte);
}

// The accounts a listing keeps when more than twenty are valid, and their
// order when several are equally old, are those of the plain rule: each
// record newer than the oldest entry takes the place of the first of the
// oldest entries, and the list is then sorted by the exchange sort. Files
// with many equal times and in every order, against that rule written out.
TEST_F(AccountListTest, ManyAccountsAreChosenAsThePlainRuleChoosesThem) {
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // The last rounds span several blocks of the reads.
    const uint32_t records = 21 + static_cast<uint32_t>(random() % (round < 36 ? 200 : 4000));
    const uint32_t times = 1 + static_cast<uint32_t>(random() % (round < 20 ? 8 : 1000));
    std::string file;
    AccountList expected = {};
    for (uint32_t i = 0; i < records; ++i) {
      const uint32_t uin = random() % 5 == 0 ? static_cast<uint32_t>(random() % 10001) : 20000 + i;
      const uint32_t time = round % 3 == 0 ? i / 3 : static_cast<uint32_t>(random() % times);
      file += Record(uin, time, static_cast<uint8_t>(i));
      if (uin <= 10000) continue;
      AccountInfo* entry = nullptr;
      if (expected.Count < kAccountListCapacity) {
        entry = &expected.Entries[expected.Count++];
      } else {
        entry = &expected.Entries[0];
        for (uint32_t k = 1; k < kAccountListCapacity; ++k) {
          if (expected.Entries[k].SaveTime < entry->SaveTime) entry = &expected.Entries[k];
        }
        if (time <= entry->SaveTime) continue;
      }
      *entry = AccountInfo{};
      entry->Size = sizeof(AccountInfo);
      entry->Uin = uin;
      entry->SaveTime = time;
      entry->AccountFlag = static_cast<uint8_t>(i);
    }
    CClientStorage::SortAccountList(&expected);
    WriteAccounts(file);
    AccountList list = {};
    ASSERT_EQ(1, storage_->GetAccountList(&list));
    ASSERT_EQ(expected.Count, list.Count);
    for (uint32_t i = 0; i < list.Count; ++i) {
      EXPECT_EQ(expected.Entries[i].Uin, list.Entries[i].Uin) << i;
      EXPECT_EQ(expected.Entries[i].SaveTime, list.Entries[i].SaveTime) << i;
      EXPECT_EQ(expected.Entries[i].AccountFlag, list.Entries[i].AccountFlag) << i;
    }
  }
}

TEST_F(AccountListTest, NullListIsRefusedWithoutOpeningTheFile) {
  EXPECT_EQ(0, storage_->GetAccountList(nullptr));
  EXPECT_FALSE(FileExists(AccountFile()));
}

}  // namespace
}  // namespace test
}  // namespace kavri

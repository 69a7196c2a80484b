// Saving, removing and remembering accounts.
#include <cstring>

#include "storage/storage_fixture.h"

namespace kavri {
namespace test {
namespace {

using AccountSavingTest = StorageTest;

// A save rewrites the account's record where it stands and reduces the other records to number and
// time: their flags and data become zeros, which is what Record(10001, 50) with its defaults
// stands for.
TEST_F(AccountSavingTest, SavingAListedAccountRewritesItAndStripsTheOthers) {
  WriteAccounts(Record(10001, 50, 9, "first-data") + Record(10002, 60, 8, "second-data") +
                Record(10003, 70, 7, "third-data"));
  AccountInfo info = Account(10002, 0, 0x42, "new-data");
  info.SaveTime = 1;  // ignored: the component stamps its own
  // Taken before the call, so the stamp can be checked as a lower bound without knowing the exact
  // second.
  uint32_t before = static_cast<uint32_t>(time(nullptr));
  ASSERT_EQ(1, storage_->SaveAccount(&info));
  std::string file = ReadAccounts();
  // Three records of 25 bytes, so nothing was appended. The middle one carries a time the test
  // cannot predict and is therefore checked through the listing instead of byte by byte.
  ASSERT_EQ(75u, file.size());
  EXPECT_EQ(Record(10001, 50), file.substr(0, 25));
  EXPECT_EQ(Record(10003, 70), file.substr(50, 25));
  AccountList list = {};
  storage_->GetAccountList(&list);
  ASSERT_EQ(3, list.Count);
  EXPECT_EQ(10002u, list.Entries[0].Uin);
  EXPECT_GE(list.Entries[0].SaveTime, before);
  EXPECT_EQ(0x42u, list.Entries[0].AccountFlag);
  EXPECT_EQ(0, memcmp("new-data", list.Entries[0].AccountData, 8));
  EXPECT_EQ(10002u, LastUin());
}

TEST_F(AccountSavingTest, NewAccountIsAppendedAndTheTenthListedIsEvicted) {
  std::string file;
  for (uint32_t i = 0; i < 9; ++i) file += Record(20000 + i, 100 + i);
  WriteAccounts(file);
  AccountInfo tenth = Account(30000);
  ASSERT_EQ(1, storage_->SaveAccount(&tenth));
  // Nine listed accounts leave room for a tenth, so this save only appends: 10 * 25 = 250 bytes.
  EXPECT_EQ(250u, ReadAccounts().size());
  EXPECT_EQ(10u, Listed().size());

  // Ten listed: the oldest (20000, time 100) is cleared before the append.
  AccountInfo eleventh = Account(40000);
  ASSERT_EQ(1, storage_->SaveAccount(&eleventh));
  file = ReadAccounts();
  // The evicted record stays in the file as 25 zero bytes and its place is not reused: eleven
  // records make 275 bytes, with the new one at index 10, while the listing is back at ten.
  ASSERT_EQ(275u, file.size());
  EXPECT_EQ(std::string(25, '\0'), file.substr(0, 25));
  EXPECT_EQ(40000u, RecordUin(file, 10));
  std::vector<uint32_t> listed = Listed();
  EXPECT_EQ(10u, listed.size());
  EXPECT_EQ(listed.end(), std::find(listed.begin(), listed.end(), 20000u));
}

TEST_F(AccountSavingTest, EvictingTheLastAccountResetsItBeforeTheNewOneIsRemembered) {
  std::string file;
  for (uint32_t i = 0; i < 10; ++i) file += Record(20000 + i, 100 + i);
  WriteAccounts(file);
  // The remembered account is the very one about to be evicted. Whatever the eviction does to this
  // entry, the number of the saved account has to stand at the end.
  WriteFileBytes(host_.PathOf("Config/Info.ini"), "[Public]\r\nLastVexaUin=20000\r\n");
  AccountInfo info = Account(50000);
  ASSERT_EQ(1, storage_->SaveAccount(&info));
  EXPECT_EQ(50000u, LastUin());
  EXPECT_EQ(std::string(25, '\0'), ReadAccounts().substr(0, 25));
}

TEST_F(AccountSavingTest, AmongEquallyOldAccountsTheFirstInListOrderIsEvicted) {
  // File order P(100), seven newer, Q(100), R(200): the exchange sort lists
  // ..., R, Q, P, so Q goes although P comes first in the file.
  std::string file = Record(11111, 100);
  for (uint32_t i = 0; i < 7; ++i) file += Record(30000 + i, 300 + i);
  file += Record(22222, 100) + Record(33333, 200);
  WriteAccounts(file);
  std::vector<uint32_t> listed = Listed();
  // Skips the seven newer accounts. The order of the last three is the precondition of this test:
  // the two oldest stand at places 8 and 9, and the eviction takes place 8, the first of them, not
  // the end of the list.
  ASSERT_EQ((std::vector<uint32_t>{33333, 22222, 11111}),
            std::vector<uint32_t>(listed.begin() + 7, listed.end()));
  AccountInfo info = Account(90000);
  ASSERT_EQ(1, storage_->SaveAccount(&info));
  listed = Listed();
  EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), 11111u));
  EXPECT_EQ(listed.end(), std::find(listed.begin(), listed.end(), 22222u));
}

TEST_F(AccountSavingTest, FlagKeepsItsLowEightBitsAndIncognitoIsStoredAsOneOrZero) {
  // Of the flag 0x1FF the low byte 0xFF is kept, and the option 7 becomes 1, both in the listing
  // and in the account's own Config.ini.
  AccountInfo info = Account(12345, 7, 0x1FF);
  ASSERT_EQ(1, storage_->SaveAccount(&info));
  AccountList list = {};
  storage_->GetAccountList(&list);
  ASSERT_EQ(1, list.Count);
  EXPECT_EQ(0xFFu, list.Entries[0].AccountFlag);
  EXPECT_EQ(1, list.Entries[0].IfIncog);
  std::string config = ReadFileBytes(host_.PathOf("Config/Users/12345/Config.ini"));
  EXPECT_NE(std::string::npos, config.find("IfIncog=1"));
}

TEST_F(AccountSavingTest, InvalidNumberIsAppendedOnceButNeverListed) {
  AccountInfo info = Account(5000);
  ASSERT_EQ(1, storage_->SaveAccount(&info));
  // The second save finds the record by its number although the listing leaves it out, so the file
  // stays at one record.
  ASSERT_EQ(1, storage_->SaveAccount(&info));
  EXPECT_EQ(25u, ReadAccounts().size());
  EXPECT_TRUE(Listed().empty());
  EXPECT_TRUE(FileExists(host_.PathOf("Config/Users/5000")));
  // Has to be checked before the removal below, which forgets the remembered number even when it
  // answers 0.
  EXPECT_EQ(5000u, LastUin());
  EXPECT_EQ(0, storage_->RemoveAccount(5000));
  EXPECT_EQ(5000u, RecordUin(ReadAccounts(), 0));
}

// A cleared record is all zeros and so reads as number 0. Saving number 0 therefore matches both
// of them, and nothing is appended.
TEST_F(AccountSavingTest, NumberZeroTakesEveryClearedRecord) {
  WriteAccounts(Record(0, 0) + Record(10001, 5) + Record(0, 0));
  AccountInfo info = Account(0, 0, 3);
  ASSERT_EQ(1, storage_->SaveAccount(&info));
  std::string file = ReadAccounts();
  ASSERT_EQ(75u, file.size());
  // The flag is byte 20 of a record; 70 is the same byte of the third record, 50 + 20.
  EXPECT_EQ(3, file[20]);
  EXPECT_EQ(3, file[70]);
  EXPECT_EQ(Record(10001, 5), file.substr(25, 25));
}

// The removal stops at its first match, unlike a save, which rewrites each match. The second
// record of 10002 survives, so the account is still listed, now with time 3.
TEST_F(AccountSavingTest, RemovingClearsTheFirstValidRecordOnlyAndKeepsTheDirectory) {
  MakeDirectory(host_.PathOf("Config/Users/10002"));
  WriteFileBytes(host_.PathOf("Config/Users/10002/Config.ini"), "[LoginSet]\r\nIfIncog=1\r\n");
  WriteAccounts(Record(10001, 1) + Record(10002, 2) + Record(10002, 3));
  ASSERT_EQ(1, storage_->RemoveAccount(10002));
  std::string file = ReadAccounts();
  ASSERT_EQ(75u, file.size());
  EXPECT_EQ(std::string(25, '\0'), file.substr(25, 25));
  EXPECT_EQ(Record(10002, 3), file.substr(50, 25));
  EXPECT_EQ((std::vector<uint32_t>{10002, 10001}), Listed());
  EXPECT_TRUE(FileExists(host_.PathOf("Config/Users/10002/Config.ini")));
}

TEST_F(AccountSavingTest, RemovingForgetsTheLastAccountEvenWithoutARecord) {
  WriteFileBytes(host_.PathOf("Config/Info.ini"), "[Public]\r\nLastVexaUin=77777\r\n");
  // The result tells only whether a record was cleared. Forgetting the last account does not
  // depend on it: it happens for 77777 below, also with the answer 0.
  EXPECT_EQ(0, storage_->RemoveAccount(66666));
  EXPECT_EQ(77777u, LastUin());
  EXPECT_EQ(0, storage_->RemoveAccount(77777));
  // A start value other than 0 shows that GetLastUin writes 0 even when it answers 0.
  uint32_t last = 5;
  EXPECT_EQ(0, storage_->GetLastUin(&last));
  EXPECT_EQ(0u, last);
}

// A removal forgets the last account when the stored number is the one
// removed as GetLastUin reads it, whatever its spelling, and only then.
TEST_F(AccountSavingTest, RemovingForgetsTheLastAccountAsItsNumberIsRead) {
  // Examples of the reading: 0x4E21 is 20001 in hexadecimal, 020001 is taken as decimal and not as
  // octal, and 4294987297 - 4294967296 = 20001.
  const struct {
    const char* stored;
    bool forgotten;
  } kCases[] = {
      {"20001", true},   {" 20001", true},     {"+20001", true}, {"20001 and more", true},
      {"0x4E21", true},  {"\"20001\"", true},  {"020001", true}, {"20002", false},
      {"x20001", false}, {"4294987297", true},  // wraps around to 20001, as the reader's does
      {"", false},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.stored);
    WriteFileBytes(host_.PathOf("Config/Info.ini"),
                   std::string("[Public]\r\nLastVexaUin=") + testCase.stored + "\r\n");
    // Written again in each round, because the removal clears it and has to answer 1 every time.
    WriteAccounts(Record(20001, 1));
    uint32_t before = 0;
    storage_->GetLastUin(&before);
    // Ties the table to the reader: a case counts as forgotten only if GetLastUin itself reads
    // 20001 from that spelling.
    ASSERT_EQ(testCase.forgotten, before == 20001u);
    EXPECT_EQ(1, storage_->RemoveAccount(20001));
    uint32_t after = 5;
    storage_->GetLastUin(&after);
    EXPECT_EQ(testCase.forgotten ? 0u : before, after);
    if (!testCase.forgotten) {
      // A number that is not forgotten leaves the file as it was, byte for byte.
      EXPECT_EQ(std::string("[Public]\r\nLastVexaUin=") + testCase.stored + "\r\n", Info());
    }
  }
}

TEST_F(AccountSavingTest, LastAccountReadsTheStoredNumber) {
  struct Case {
    const char* info;
    int32_t result;
    uint32_t value;
  };
  // The case without a file must come first, since the later ones leave Info.ini behind. A stored
  // 0 answers just like a missing number.
  const Case cases[] = {
      {nullptr, 0, 0},
      {"[Public]\r\nLastVexaUin=0\r\n", 0, 0},
      {"[Public]\r\nLastVexaUin=123456\r\n", 1, 123456},
      {"[Public]\r\nLastVexaUin=4294967295\r\n", 1, 4294967295u},
  };
  for (const Case& c : cases) {
    if (c.info != nullptr) WriteFileBytes(host_.PathOf("Config/Info.ini"), c.info);
    uint32_t value = 99;
    EXPECT_EQ(c.result, storage_->GetLastUin(&value));
    EXPECT_EQ(c.value, value);
  }
  EXPECT_EQ(0, storage_->GetLastUin(nullptr));
}

TEST_F(AccountSavingTest, ShortPieceAtTheEndNeverChangesTheWholeRecordsBeforeIt) {
  const std::string whole = Record(10001, 1, 0) + Record(10002, 2, 0);
  // A save of another account rewrites (and completes) the piece.
  WriteAccounts(whole + Record(10003, 3, 5).substr(0, 10));
  // The piece is 10 bytes long, enough to hold its number. The save fills it up to 25, which takes
  // the file from 60 bytes to 75.
  AccountInfo other = Account(10002);
  storage_->SaveAccount(&other);
  std::string file = ReadAccounts();
  EXPECT_EQ(Record(10001, 1), file.substr(0, 25));
  EXPECT_EQ(75u, file.size());
  EXPECT_EQ(10003u, RecordUin(file, 2));

  // A removal of the piece's account clears just the piece.
  WriteAccounts(whole + Record(10003, 3, 5).substr(0, 10));
  EXPECT_EQ(1, storage_->RemoveAccount(10003));
  file = ReadAccounts();
  EXPECT_EQ(whole, file.substr(0, 50));
  // The cleared piece is written as a full record of zeros, so the file ends on a record boundary
  // again.
  EXPECT_EQ(std::string(25, '\0'), file.substr(50));
}

}  // namespace
}  // namespace test
}  // namespace kavri

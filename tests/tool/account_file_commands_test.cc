// The tool's check, repair and inspect on damaged and large account files:
// check finds what no save of the module leaves, repair mends it and says
// what it dropped or changed, keeping every old file; the commands that
// only read leave every file as it was.
#include <algorithm>
#include <fstream>
#include <map>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tool_fixture.h"

namespace kavri {
namespace test {
namespace {

// Save times: one long past, one far in the future of any run of the tests.
constexpr uint32_t kPast = 1600000000;
constexpr uint32_t kFuture = 4000000000u;

// A file's bytes in a few: FNV-1a of 64 bits, read a block at a time.
std::string Fingerprint(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint64_t hash = 14695981039346656037ull;
  uint64_t length = 0;
  std::vector<char> block(1 << 20);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    const size_t got = static_cast<size_t>(in.gcount());
    for (size_t i = 0; i < got; ++i) {
      hash = (hash ^ static_cast<uint8_t>(block[i])) * 1099511628211ull;
    }
    length += got;
  }
  return std::to_string(length) + " bytes, " + std::to_string(hash);
}

// Every file and directory below `root`, with a file's bytes (their
// fingerprint) and time of its last change, and what a link points at.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> state;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).generic_string();
    if (entry.is_symlink()) {
      state[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      state[name] = "directory";
    } else {
      state[name] = Fingerprint(entry.path().string()) + ", changed at " +
                    std::to_string(entry.last_write_time().time_since_epoch().count());
    }
  }
  return state;
}

// The backups repair made of the account file, by name.
std::vector<std::string> Backups(const std::string& config) {
  std::vector<std::string> backups;
  for (const auto& entry : fs::directory_iterator(config)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("Account.cfg.", 0) == 0 && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".bak") == 0) {
      backups.push_back(entry.path().string());
    }
  }
  std::sort(backups.begin(), backups.end());
  return backups;
}

std::string RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(generator() & 0xFF));
  return bytes;
}

uint32_t Field32(const std::string& record, size_t at) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<uint8_t>(record[at + i]);
  return value;
}

// What a file written by the module alone holds of `bytes`, worked out
// here in the plainest way: of each account (a number above 10000, saved
// no later than a day from now) its newest record, the ten newest accounts
// in the order of the file, flag and data on the newest one's alone. For
// bytes without equal save times.
std::string AsTheModuleLeavesIt(const std::string& bytes) {
  const uint32_t tomorrow = static_cast<uint32_t>(std::time(nullptr) + 24 * 60 * 60);
  std::map<uint32_t, std::pair<uint32_t, size_t>> newest;  // number: time, index
  for (size_t i = 0; (i + 1) * 25 <= bytes.size(); ++i) {
    const std::string record = bytes.substr(i * 25, 25);
    const uint32_t number = Field32(record, 0);
    const uint32_t time = Field32(record, 21);
    if (number <= 10000 || time > tomorrow) continue;
    if (newest.count(number) == 0 || newest[number].first <= time) newest[number] = {time, i};
  }
  std::vector<std::pair<uint32_t, size_t>> byTime;
  for (const auto& account : newest) byTime.push_back(account.second);
  std::sort(byTime.rbegin(), byTime.rend());
  byTime.resize(std::min<size_t>(byTime.size(), 10));
  std::vector<size_t> kept;
  for (const auto& account : byTime) kept.push_back(account.second);
  std::sort(kept.begin(), kept.end());
  std::string file;
  for (size_t index : kept) {
    const std::string record = bytes.substr(index * 25, 25);
    file += index == byTime.front().second
                ? record
                : record.substr(0, 4) + std::string(17, '\0') + record.substr(21);
  }
  return file;
}

class AccountFileCommandsTest : public ToolTest {
 protected:
  // Config as a damaged installation has it: the account file, and
  // LastVexaUin in Info.ini unless it is 0.
  void Install(const std::string& accountFile, uint32_t lastAccount) {
    for (const auto& entry : fs::directory_iterator(install_.PathOf("Config"))) {
      if (entry.path().filename() != "Users") fs::remove(entry.path());
    }
    WriteFileBytes(AccountFile(), accountFile);
    if (lastAccount != 0) {
      WriteFileBytes(InfoFile(), "[Public]\r\nLastVexaUin=" + std::to_string(lastAccount) + "\r\n");
    }
  }

  // Runs each command that only reads, and expects the installation as it
  // was: no file changed, none made.
  void ExpectReadingChangesNothing() {
    const auto before = Snapshot(install_.Path());
    for (const std::vector<std::string>& args : {std::vector<std::string>{"check"},
                                                 {"check", "--json"},
                                                 {"inspect"},
                                                 {"inspect", "--json"},
                                                 {"repair", "--dry-run"},
                                                 {"repair", "--dry-run", "--json"}}) {
      SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
      ProgramRun run = Tool(args);
      EXPECT_NE(2, run.exitCode) << run.err;
      // No progress, nor anything else, where standard error is no terminal.
      EXPECT_EQ("", run.err);
      EXPECT_EQ(before, Snapshot(install_.Path()));
    }
  }

  // The account used last, as the module gives it; 0 for none.
  uint32_t LastAccount() {
    const Json last =
        Tool({"last", "--json"}).exitCode == 0 ? ToolJson({"last", "--json"})["last"] : Json();
    return last.is_number() ? last.get<uint32_t>() : 0;
  }

  std::string ConfigDirectory() const { return install_.PathOf("Config"); }
};

TEST_F(AccountFileCommandsTest, CheckFindsEachDamageAndRepairMendsItSayingWhatItDropped) {
  std::string twelve;
  for (uint32_t i = 0; i < 12; ++i) twelve += Record(20001 + i, kPast + i);
  const std::string random = RandomBytes(1000, 20240611);
  const std::string account = "error " + AccountFile() + ": ";
  const std::string info = "warning " + InfoFile() + ": ";
  const struct {
    const char* name;
    std::string accountFile;
    uint32_t lastAccount;
    std::vector<std::string> findings;  // what some finding of check says
    std::string repaired;               // the account file after repair
    std::vector<std::string> told;      // what repair says it did
    uint32_t lastAfter;
  } kCases[] = {
      {"random bytes",
       random,
       0,
       {account + "a flag or data on the records of ", "save times in the future, the latest",
        "accounts are on file, more than the ten the module keeps"},
       AsTheModuleLeavesIt(random),
       {"dropped ", "records saved in the future: record ",
        "records of accounts beyond the ten newest: record ",
        "cleared the flag and data of 9 records of accounts other than "},
       0},
      {"a save time in the future",
       Record(20001, kPast) + Record(20002, kFuture) + Record(20003, kPast + 100),
       0,
       {account + "1 record has a save time in the future, the latest " + LocalText(kFuture)},
       Record(20001, kPast) + Record(20003, kPast + 100),
       {"dropped 1 record saved in the future: record 1 (account 20002, saved " +
        LocalText(kFuture) + ")"},
       0},
      {"more than ten accounts",
       twelve,
       0,
       {"warning " + AccountFile() +
        ": 12 accounts are on file, more than the ten the module keeps"},
       twelve.substr(2 * 25),
       {"dropped 2 records of accounts beyond the ten newest: record 0 (account 20001, saved " +
        LocalText(kPast) + "), record 1 (account 20002, saved " + LocalText(kPast + 1) + ")"},
       0},
      {"an account twice",
       Record(20001, kPast) + Record(20002, kPast + 50) + Record(20001, kPast + 100),
       0,
       {account + "account 20001 is held by more than one record"},
       Record(20002, kPast + 50) + Record(20001, kPast + 100),
       {"dropped 1 older record of an account kept: record 0 (account 20001, saved " +
        LocalText(kPast) + ")"},
       0},
      {"a last account that is not saved",
       Record(20001, kPast),
       20009,
       {info + "LastVexaUin is 20009, which names no account on file"},
       Record(20001, kPast),
       {InfoFile() + ": set to none: LastVexaUin 20009 named no account on file"},
       0},
      {"a last account saved in the future",
       Record(20001, kPast) + Record(20002, kFuture),
       20002,
       {account + "1 record has a save time in the future"},
       Record(20001, kPast),
       {"dropped 1 record saved in the future",
        InfoFile() + ": set to none: LastVexaUin 20002 named no account on file"},
       0},
      {"a length that is not a multiple of 25",
       Record(20001, kPast) + Record(20002, kPast + 100).substr(0, 9),
       0,
       {"warning " + AccountFile() + ": a short piece of 9 bytes at its end (offset 25)"},
       Record(20001, kPast),
       {"dropped 1 short piece: 9 bytes at offset 25"},
       0},
      {"flag and data on another account than the one saved last",
       Record(20001, kPast, 5, "\x07") + Record(20002, kPast + 100, 9, "\x01"),
       20002,
       {account +
        "a flag or data on the records of 1 account other than 20002, the account saved last "
        "(20001): a save of the module clears them on every account but the one it saves, so "
        "they were written by another program, or the file holds random bytes"},
       Record(20001, kPast) + Record(20002, kPast + 100, 9, "\x01"),
       {"cleared the flag and data of 1 record of accounts other than 20002, the account saved "
        "last: record 0 (account 20001, flag 5, data 07000000000000000000000000000000)"},
       20002},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.name);
    Install(testCase.accountFile, testCase.lastAccount);
    std::string findings;
    for (const std::string& finding : Findings(1)) findings += finding + "\n";
    for (const std::string& expected : testCase.findings) {
      EXPECT_TRUE(Contains(findings, expected)) << expected << "\nin:\n" << findings;
    }
    ExpectReadingChangesNothing();

    const bool rewrites = testCase.repaired != testCase.accountFile;
    const Json dryRun = ToolJson({"repair", "--dry-run", "--json"});
    ASSERT_FALSE(dryRun["done"].empty()) << dryRun.dump();
    if (rewrites) {
      const Json& step = dryRun["done"][0];
      EXPECT_EQ(AccountFile(), step["subject"]);
      EXPECT_TRUE(step["backup"].is_null());
      EXPECT_EQ(testCase.repaired.size() / 25, step["kept"].size()) << step.dump();
    }

    ProgramRun repair = Tool({"repair"});
    EXPECT_EQ(0, repair.exitCode) << repair.err << repair.out;
    for (const std::string& told : testCase.told) {
      EXPECT_TRUE(Contains(repair.out, told)) << told << "\nin:\n" << repair.out;
    }
    EXPECT_EQ(testCase.repaired, ReadFileBytes(AccountFile()));
    const std::vector<std::string> backups = Backups(ConfigDirectory());
    ASSERT_EQ(rewrites ? 1u : 0u, backups.size());
    if (rewrites) {
      EXPECT_EQ(testCase.accountFile, ReadFileBytes(backups[0]));
      EXPECT_TRUE(Contains(repair.out, "the old file kept whole as " + backups[0])) << repair.out;
    }
    EXPECT_EQ(testCase.lastAfter, LastAccount());
    EXPECT_TRUE(Findings(0).empty());
  }
}

TEST_F(AccountFileCommandsTest, WhatTheModuleWritesIsHealthy) {
  std::string ten;
  for (uint32_t i = 0; i < 10; ++i) ten += Record(20001 + i, kPast + i, i == 9 ? 3 : 0, "");
  const struct {
    const char* name;
    std::string accountFile;
    uint32_t lastAccount;
  } kCases[] = {
      {"ten accounts, flag and data on the newest", ten + ClearedRecord(), 20010},
      // Saved last after the clock was set back: older than another, but
      // the one whose save cleared every other account's flag and data.
      {"flag and data on the account saved last, older than another",
       Record(20001, kPast, 5, "\x07") + Record(20002, kPast + 100), 20001},
      {"two accounts saved in one second, the second saved last",
       Record(20001, kPast) + Record(20002, kPast, 9, "\x01"), 0},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.name);
    Install(testCase.accountFile, testCase.lastAccount);
    EXPECT_TRUE(Findings(0).empty());
    EXPECT_TRUE(ToolJson({"inspect", "--json"})["summary"]["healthy"].get<bool>());
  }
}

// Of eleven accounts, a save of a new one evicts the oldest, and of equally
// old ones the first in the order of the module's listing (an exchange
// sort), which is neither the first nor the last of them in the file.
TEST_F(AccountFileCommandsTest, RepairEvictsTheAccountASaveOfTheModuleWould) {
  const uint32_t kAges[] = {1, 1, 3, 1, 2, 1, 2, 2, 3, 3, 2};
  std::string eleven;
  std::vector<uint64_t> numbers;
  for (uint32_t i = 0; i < 11; ++i) {
    eleven += Record(20001 + i, kPast + kAges[i]);
    numbers.push_back(20001 + i);
  }
  const auto missing = [&numbers](const Json& accounts) {
    std::vector<uint64_t> gone;
    const std::vector<uint64_t> listed = Numbers(accounts);
    for (uint64_t number : numbers) {
      if (std::find(listed.begin(), listed.end(), number) == listed.end()) gone.push_back(number);
    }
    return gone;
  };
  Install(eleven, 0);
  ASSERT_EQ(0, Tool({"save", "30000"}).exitCode);
  const std::vector<uint64_t> evictedBySave = missing(ToolJson({"accounts", "--json"})["accounts"]);
  Install(eleven, 0);
  ASSERT_EQ(0, Tool({"repair"}).exitCode);
  EXPECT_EQ(evictedBySave, missing(ToolJson({"accounts", "--json"})["accounts"]));
  EXPECT_EQ(std::vector<uint64_t>{20004}, evictedBySave);
}

TEST_F(AccountFileCommandsTest, EveryRepairKeepsTheOldFileUnderANameOfItsOwn) {
  const std::string first = Record(20001, kPast) + Record(20002, kPast + 1) + Record(20001, 7);
  const std::string second = Record(20003, kPast + 2) + Record(20003, kPast + 3);
  Install(first, 0);
  ProgramRun repaired = Tool({"repair"});
  ASSERT_EQ(0, repaired.exitCode) << repaired.err;
  const std::vector<std::string> once = Backups(ConfigDirectory());
  ASSERT_EQ(1u, once.size());

  WriteFileBytes(AccountFile(), second);
  const Json again = ToolJson({"repair", "--json"});
  const std::vector<std::string> twice = Backups(ConfigDirectory());
  ASSERT_EQ(2u, twice.size());
  EXPECT_EQ(first, ReadFileBytes(once[0]));
  const std::string newer = twice[0] == once[0] ? twice[1] : twice[0];
  EXPECT_EQ(second, ReadFileBytes(newer));
  const Json& step = again["done"][0];
  EXPECT_EQ(newer, step["backup"]);
  EXPECT_EQ(1u, step["dropped"]["olderRecord"].get<uint64_t>());
  EXPECT_EQ(0u, step["records"][0]["index"].get<uint64_t>());
  EXPECT_EQ("older record of an account kept", step["records"][0]["reason"]);
  EXPECT_EQ(Record(20003, kPast + 3), ReadFileBytes(AccountFile()));
}

TEST_F(AccountFileCommandsTest, ReadingAnInstallationWithoutAnAccountFileMakesNone) {
  for (uint32_t lastAccount : {0u, 20009u}) {
    SCOPED_TRACE(lastAccount);
    Install("", lastAccount);
    fs::remove(AccountFile());
    ExpectReadingChangesNothing();
    EXPECT_FALSE(FileExists(AccountFile()));
  }
  // What check finds there, repair would mend, through the module.
  ProgramRun dryRun = Tool({"repair", "--dry-run"});
  EXPECT_TRUE(Contains(dryRun.out, "would be set to none: LastVexaUin 20009")) << dryRun.out;
}

TEST_F(AccountFileCommandsTest, ALargeSparseFileIsReadInRunsOfClearedRecords) {
  // 64 MiB: an account, cleared records as evictions leave them, an account.
  const uint64_t cleared = (uint64_t{64} << 20) / 25 - 2;
  Install(Record(20001, kPast), 0);
  fs::resize_file(AccountFile(), 25 * (cleared + 1));
  {
    std::ofstream append(AccountFile(), std::ios::binary | std::ios::app);
    const std::string last = Record(20002, kPast + 1);
    append.write(last.data(), static_cast<std::streamsize>(last.size()));
  }
  const std::string run = "records 1-" + std::to_string(cleared) + " at offset 25: cleared (" +
                          std::to_string(cleared) + ")";
  ProgramRun text = Tool({"inspect"});
  EXPECT_EQ(0, text.exitCode);
  EXPECT_TRUE(Contains(text.out, run)) << text.out;
  EXPECT_LT(text.out.size(), 2000u);

  const Json inspected = ToolJson({"inspect", "--json"});
  ASSERT_EQ(3u, inspected["records"].size());
  const Json& runEntry = inspected["records"][1];
  EXPECT_EQ("cleared", runEntry["state"]);
  EXPECT_EQ(1u, runEntry["index"].get<uint64_t>());
  EXPECT_EQ(cleared, runEntry["count"].get<uint64_t>());
  EXPECT_EQ(25 * cleared, runEntry["length"].get<uint64_t>());
  EXPECT_EQ(cleared + 1, inspected["records"][2]["index"].get<uint64_t>());
  EXPECT_EQ(cleared + 2, inspected["summary"]["records"].get<uint64_t>());

  EXPECT_EQ(std::vector<std::string>{"warning " + AccountFile() + ": " + std::to_string(cleared) +
                                     " cleared records take 99% of it, read by every listing "
                                     "and save"},
            Findings(1));
  EXPECT_TRUE(Contains(Tool({"repair", "--dry-run"}).out,
                       "would drop " + std::to_string(cleared) + " cleared records"));
  ExpectReadingChangesNothing();

  const std::string before = ReadFileBytes(AccountFile());
  ASSERT_EQ(0, Tool({"repair"}).exitCode);
  EXPECT_EQ(Record(20001, kPast) + Record(20002, kPast + 1), ReadFileBytes(AccountFile()));
  const std::vector<std::string> backups = Backups(ConfigDirectory());
  ASSERT_EQ(1u, backups.size());
  EXPECT_TRUE(before == ReadFileBytes(backups[0]));
}

#ifndef _WIN32
// The module opens no data file through a symbolic link, nor anything but a
// regular file, and waits on no FIFO: neither does the tool, even to read.
TEST_F(AccountFileCommandsTest, InspectRefusesWhatTheModuleRefusesAndShowsNothingOfIt) {
  const std::string secret = scratch_.PathOf("secret");
  const std::string content = Record(20001, kPast, 0, "TOP-SECRET-BYTES");
  WriteFileBytes(secret, content);
  chmod(secret.c_str(), 0600);
  const std::string secretHex = "544f502d5345435245542d4259544553";
  const struct {
    const char* name;
    std::function<void()> place;
    std::string reason;
  } kCases[] = {
      {"a symbolic link", [&] { fs::create_symlink(secret, AccountFile()); },
       AccountFile() + " is a symbolic link, which the module refuses"},
      {"a FIFO", [&] { ASSERT_EQ(0, mkfifo(AccountFile().c_str(), 0600)); },
       AccountFile() + " is not a regular file, which the module refuses"},
      {"a directory", [&] { fs::create_directory(AccountFile()); },
       AccountFile() + " is not a regular file, which the module refuses"},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.name);
    fs::remove(AccountFile());
    testCase.place();
    for (const std::vector<std::string>& args : {std::vector<std::string>{"inspect"},
                                                 {"inspect", "--json"},
                                                 {"inspect", "--file", AccountFile()}}) {
      ProgramRun run = Tool(args);
      EXPECT_EQ(1, run.exitCode);
      EXPECT_TRUE(Contains(run.err, testCase.reason)) << run.err;
      EXPECT_FALSE(Contains(run.out + run.err, secretHex));
      EXPECT_FALSE(Contains(run.out + run.err, "20001"));
    }
    ProgramRun check = Tool({"check"});
    EXPECT_EQ(1, check.exitCode);
    EXPECT_FALSE(Contains(check.out + check.err, secretHex));
    EXPECT_FALSE(Contains(check.out, "20001"));
  }
  EXPECT_EQ(content, ReadFileBytes(secret));
}
#endif

}  // namespace
}  // namespace test
}  // namespace kavri

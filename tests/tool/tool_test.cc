// The kavri-storage tool as its users run it: copied with the module into an
// installation directory with Config and Config/Users, started as a child
// process there, its output read back (JSON parsed) and the files it leaves
// examined.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tool_fixture.h"

namespace kavri {
namespace test {
namespace {

// The cases share one installation and run in order, so a case that wrote something would also
// fail the checks of those after it. Many values lie just past a limit: 4294967296 is 2^32, 34
// hexadecimal digits make 17 bytes, and 10000 is one below the first account number.
TEST_F(ToolTest, BadInputIsRefusedWithExitCode2AndNothingWritten) {
  // "@" stands for the installation directory.
  const struct {
    std::vector<std::string> args;
    std::string input;
    // A part of the expected error text, so the wording around it may change without touching the
    // test.
    std::string message;
  } kCases[] = {
      {{"save", "12abc"}, "", "account number '12abc' is not a number"},
      {{"save", "-20001"}, "", "account number '-20001' is not a number"},
      {{"save", "4294967296"}, "", "account number 4294967296 is out of range"},
      {{"remove", "99999999999999999999"}, "", "out of range"},
      {{"save", "10000"}, "", "numbers start at 10001"},
      {{"save"}, "", "needs the account's number"},
      {{"save", "20001", "--data", "0g"}, "", "data '0g' is not hexadecimal"},
      {{"save", "20001", "--data", "abc"}, "", "odd number of digits"},
      {{"save", "20001", "--data", std::string(34, 'a')}, "", "17 bytes, at most 16"},
      {{"save", "20001", "--flag", "256"}, "", "flag 256 is out of range"},
      {{"save", "20001", "--colour"}, "", "unknown option --colour"},
      {{"proxy", "set", "--port", "65536"}, "", "port 65536 is out of range (0 to 65535)"},
      {{"proxy", "set", "--port", "http"}, "", "port 'http' is not a number"},
      {{"proxy", "set", "--type", "3"}, "", "proxy type 3 is neither 1 nor 2"},
      {{"proxy", "set", "--host", std::string(128, 'h')}, "", "128 characters long"},
      {{"proxy", "set", "--password-stdin"}, "", "no password on standard input"},
      {{"proxy", "set", "--password-stdin"}, "\n", "the password is empty"},
      {{"proxy", "set", "--password-stdin"}, std::string(128, 'p') + "\n", "longer than 127"},
      {{"--module", "@/elsewhere/libkavri_storage.so", "accounts"}, "", "no module at"},
      {{"--registry", "@/missing.ini", "save", "20001"}, "", "no registry file at"},
      {{"frobnicate"}, "", "unknown command 'frobnicate'"},
      {{"save", "20001", "--incog", "--no-incog"}, "", "give --incog or --no-incog, not both"},
      {{"--installation", "@/nowhere", "accounts"}, "", "no installation directory"},
      {{"--installation", "@/Config", "accounts"}, "", "copy the tool into the installation"},
      {{"export", "--file", "@/Config"}, "", "exists: name a new file"},
      {{"export", "--include-password"}, "", "confirm at a terminal, or give --yes"},
  };
  for (const auto& testCase : kCases) {
    // A copy, because the table is const and the "@" has to be replaced with a path known only at
    // run time.
    std::vector<std::string> args = testCase.args;
    for (std::string& arg : args) {
      // The slash after the "@" stays: "@/Config" becomes the installation's path followed by
      // "/Config".
      if (arg[0] == '@') arg = install_.Path() + arg.substr(1);
    }
    ProgramRun run = Tool(args, testCase.input);
    // Cases such as {"save"} have one argument, so args[1] may be read only after the size is
    // checked.
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    EXPECT_EQ(2, run.exitCode);
    EXPECT_TRUE(Contains(run.err, testCase.message)) << run.err;
    // A refusal goes to standard error alone; even the "installation:" line that starts a
    // command's normal text must be missing.
    EXPECT_EQ("", run.out);
    EXPECT_FALSE(FileExists(AccountFile()));
    EXPECT_FALSE(FileExists(InfoFile()));
    EXPECT_TRUE(fs::is_empty(install_.PathOf("Config/Users")));
  }
}

// The order of the cases matters, as the damage adds up: the module is removed, then a text file
// takes its place, then Config goes too. In the last case the module is still no library, and the
// missing Config directory must be reported all the same.
TEST_F(ToolTest, ABrokenInstallationIsBadInput) {
  const std::string module = install_.PathOf(ModuleFileName("kavri_storage"));
  const struct {
    const char* name;
    // Called in the loop and not while the table is built, so each run meets the damage of its own
    // case and of those before it, and not of later ones.
    std::function<void()> breakIt;
    std::string message;
  } kCases[] = {
      {"no module", [&] { fs::remove(module); }, "no module at " + module},
      {"a module that is no library", [&] { WriteFileBytes(module, "not a library"); },
       "cannot load the module " + module},
      {"no Config directory", [&] { fs::remove_all(install_.PathOf("Config")); },
       "no Config directory in " + install_.Path()},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.name);
    testCase.breakIt();
    ProgramRun run = Tool({"save", "20001"});
    EXPECT_EQ(2, run.exitCode);
    EXPECT_TRUE(Contains(run.err, testCase.message)) << run.err;
    EXPECT_FALSE(FileExists(AccountFile()));
  }
}

// Three ways a password can end up among the arguments: joined to an option, after an option, and
// as a stray word that belongs to no option.
TEST_F(ToolTest, APasswordOnTheCommandLineIsRefusedAndNotRepeated) {
  const std::vector<std::vector<std::string>> kCases = {
      {"proxy", "set", std::string("--password=") + kPassword},
      {"proxy", "set", "--password", kPassword},
      {"proxy", "set", "--host", "proxy.example.net", kPassword},
  };
  for (const auto& args : kCases) {
    ProgramRun run = Tool(args);
    EXPECT_EQ(2, run.exitCode);
    // Other refusals quote the argument they reject, as in "unknown option --colour". Here such a
    // quote would print the password, so both streams are searched.
    EXPECT_FALSE(Contains(run.out + run.err, kPassword)) << run.err;
    EXPECT_FALSE(FileExists(InfoFile()));
  }
}

TEST_F(ToolTest, AccountsAreListedNewestFirstInTheTableAndInJson) {
  // The records are out of time order on purpose. The cleared record and number 500 must not be
  // listed, although 500 has the newest time of all: account numbers start at 10001.
  WriteFileBytes(AccountFile(), Record(20001, 1600000000) + ClearedRecord() +
                                    Record(20002, 1700000000, 9, "\x01\x02") +
                                    Record(20003, 1650000000) + Record(500, 1750000000));
  MakeDirectory(install_.PathOf("Config/Users/20002"));
  // Only 20002 gets a Config.ini; the other accounts have no such file and must read as not
  // incognito.
  WriteFileBytes(install_.PathOf("Config/Users/20002/Config.ini"), "[LoginSet]\r\nIfIncog=1\r\n");

  // The array is copied out into a Json of its own, since the object that ToolJson returns is gone
  // at the end of this statement.
  Json accounts = ToolJson({"accounts", "--json"})["accounts"];
  // Sorted by save time, 1700000000, 1650000000, 1600000000. An ASSERT, because the lines below
  // index into the array.
  ASSERT_EQ((std::vector<uint64_t>{20002, 20003, 20001}), Numbers(accounts));
  const Json& newest = accounts[0];
  EXPECT_EQ(1700000000u, newest["saveTime"]);
  EXPECT_EQ(LocalText(1700000000), newest["savedAt"]);
  EXPECT_EQ(true, newest["incognito"]);
  EXPECT_EQ(9u, newest["flag"]);
  // The two bytes given to Record fill up with zeros to 16 bytes, which makes 32 digits.
  EXPECT_EQ("01020000000000000000000000000000", newest["data"]);
  EXPECT_EQ(false, accounts[1]["incognito"]);

  ProgramRun table = Tool({"accounts"});
  ASSERT_EQ(0, table.exitCode) << table.err;
  std::vector<std::string> lines = Lines(table.out);
  // One line for the installation, one for the column heads and three for the accounts.
  ASSERT_EQ(5u, lines.size()) << table.out;
  EXPECT_EQ("installation: " + install_.Path(), lines[0]);
  // With the installation line gone, lines[0] is the heading and the account of `row` stands on
  // lines[row + 1].
  lines.erase(lines.begin());
  // The column is taken from the heading, not written here as a number, so the table may change
  // its widths as long as heading and values stay aligned.
  const size_t savedColumn = lines[0].find("last saved");
  ASSERT_NE(std::string::npos, savedColumn) << lines[0];
  const uint32_t times[] = {1700000000, 1650000000, 1600000000};
  const char* numbers[] = {"20002", "20003", "20001"};
  for (size_t row = 0; row < 3; ++row) {
    EXPECT_EQ(0u, lines[row + 1].find(numbers[row])) << lines[row + 1];
    EXPECT_EQ(savedColumn, lines[row + 1].find(LocalText(times[row]))) << lines[row + 1];
  }
  // The blanks on both sides make "on" a table cell of its own and not a part of another word.
  EXPECT_TRUE(Contains(lines[1], " on ")) << lines[1];
  EXPECT_TRUE(Contains(lines[1], "01020000000000000000000000000000")) << lines[1];
}

// The steps build on each other: the save makes 20003 the last account, the first removal takes it
// away, and the second removal and the later "last" check what is left behind.
TEST_F(ToolTest, SaveRemoveAndLastGoThroughTheModule) {
  WriteFileBytes(AccountFile(), Record(20001, 1600000000) + Record(20002, 1700000000));
  const std::string header = "installation: " + install_.Path() + "\n";
  // The data mixes upper and lower case and is 3 bytes long; it has to come back in lower case
  // with 13 zero bytes added.
  ProgramRun save = Tool({"save", "20003", "--incog", "--flag", "7", "--data", "0A0b0c"});
  ASSERT_EQ(0, save.exitCode) << save.err;
  EXPECT_EQ(header + "saved account 20003 (incognito on)\n", save.out);

  Json accounts = ToolJson({"accounts", "--json"})["accounts"];
  ASSERT_EQ((std::vector<uint64_t>{20003, 20002, 20001}), Numbers(accounts));
  EXPECT_EQ(true, accounts[0]["incognito"]);
  EXPECT_EQ(7u, accounts[0]["flag"]);
  EXPECT_EQ("0a0b0c00000000000000000000000000", accounts[0]["data"]);
  // The save time comes from the clock, so only a lower bound can be checked: the time of the
  // newest record written above. It is also what puts 20003 first in the list.
  EXPECT_GE(accounts[0]["saveTime"].get<uint64_t>(), 1700000000u);

  ProgramRun last = Tool({"last"});
  EXPECT_EQ(0, last.exitCode);
  EXPECT_EQ(header + "last account: 20003\n", last.out);

  ProgramRun removed = Tool({"remove", "20003"});
  EXPECT_EQ(0, removed.exitCode) << removed.err;
  EXPECT_EQ(header + "removed account 20003\n", removed.out);
  // The module answers 0 now: exit code 1, and a message.
  ProgramRun again = Tool({"remove", "20003"});
  EXPECT_EQ(1, again.exitCode);
  EXPECT_TRUE(Contains(again.err, "account 20003 is not saved")) << again.err;
  // Removing the account that was used last leaves no last account; the tool does not fall back to
  // 20002, which is still saved.
  ProgramRun noLast = Tool({"last"});
  EXPECT_EQ(1, noLast.exitCode);
  EXPECT_EQ(header + "no account was used last\n", noLast.out);
  // In JSON the same answer is a null with exit code 1, so the output still parses although the
  // command reports that there is nothing.
  EXPECT_TRUE(ToolJson({"last", "--json"}, 1)["last"].is_null());
  EXPECT_EQ((std::vector<uint64_t>{20002, 20001}),
            Numbers(ToolJson({"accounts", "--json"})["accounts"]));
}

TEST_F(ToolTest, ASaveIntoAFullListNamesTheAccountThatWent) {
  std::string records;
  // Since 7 and 10 share no factor, i * 7 % 10 gives each value from 0 to 9 once: 0, 7, 4, 1, 8,
  // 5, 2, 9, 6, 3. The file's order is thus not the order of age, and dropping simply the first
  // record would fail at the second save, where 20004 must go and not 20002.
  for (uint32_t i = 0; i < 10; ++i) records += Record(20001 + i, 1600000000 + (i * 7 % 10));
  WriteFileBytes(AccountFile(), records);
  // The ten records above fill the list, so this eleventh account pushes one out, and the list is
  // full again for the next save.
  ProgramRun save = Tool({"save", "20011"});
  ASSERT_EQ(0, save.exitCode) << save.err;
  // 20001 has the oldest time (1600000000).
  EXPECT_EQ("installation: " + install_.Path() +
                "\nsaved account 20011 (incognito off)\nremoved account 20001, the oldest, to "
                "make room\n",
            save.out);
  // Then 20004, with 1600000001.
  EXPECT_EQ((std::vector<uint64_t>{20004}),
            ToolJson({"save", "20012", "--json"})["removed"].get<std::vector<uint64_t>>());
}

TEST_F(ToolTest, ProxySettingsRoundTripWithThePasswordStoredOnlyProtected) {
  // The password comes through standard input as one line; the line end is not a part of it, as
  // the comparison with --show-password below proves.
  ProgramRun set =
      Tool({"proxy", "set", "--use", "--type", "2", "--host", "proxy.example.net", "--port", "8080",
            "--user", "alice", "--domain", "CORP", "--password-stdin"},
           std::string(kPassword) + "\n");
  ASSERT_EQ(0, set.exitCode) << set.err;
  const std::string info = ReadFileBytes(InfoFile());
  EXPECT_FALSE(Contains(info, kPassword)) << info;
  // The marker "$kavri$" stands before a protected value. Checking for it as well as for the
  // absent plain text rules out that the password was just not stored.
  EXPECT_TRUE(Contains(info, "ProxyUserPwd=$kavri$")) << info;

  // Every view without --show-password says only that there is one.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"proxy"}, std::vector<std::string>{"proxy", "--json"}}) {
    ProgramRun view = Tool(args);
    EXPECT_EQ(0, view.exitCode);
    EXPECT_FALSE(Contains(view.out + view.err, kPassword)) << view.out;
  }
  // The table says "set" in place of the password, so a reader can tell a stored password from
  // none.
  EXPECT_EQ("set", ValueInTable(Tool({"proxy"}).out, "password"));

  Json proxy = ToolJson({"proxy", "--json"});
  EXPECT_TRUE(proxy["useProxy"].get<bool>());
  EXPECT_EQ(2u, proxy["type"].get<uint64_t>());
  EXPECT_EQ("proxy.example.net", proxy["host"].get<std::string>());
  EXPECT_EQ(8080u, proxy["port"].get<uint64_t>());
  EXPECT_EQ("alice", proxy["user"].get<std::string>());
  EXPECT_EQ("CORP", proxy["domain"].get<std::string>());
  EXPECT_TRUE(proxy["passwordSet"].get<bool>());
  // The key itself has to be absent without --show-password; passwordSet alone tells that a
  // password exists.
  EXPECT_FALSE(proxy.contains("password"));
  EXPECT_EQ(kPassword,
            ToolJson({"proxy", "--json", "--show-password"})["password"].get<std::string>());

  // A change of other fields keeps the password.
  ASSERT_EQ(0, Tool({"proxy", "set", "--no-use", "--port", "3128"}).exitCode);
  proxy = ToolJson({"proxy", "--json", "--show-password"});
  EXPECT_FALSE(proxy["useProxy"].get<bool>());
  EXPECT_EQ(3128u, proxy["port"].get<uint64_t>());
  EXPECT_EQ("alice", proxy["user"].get<std::string>());
  EXPECT_EQ(kPassword, proxy["password"].get<std::string>());

  EXPECT_EQ("cleared", ToolJson({"proxy", "set", "--clear-password", "--json"})["password"]);
  EXPECT_FALSE(ToolJson({"proxy", "--json"})["passwordSet"].get<bool>());
  // Clearing leaves the key in the file with nothing after the equals sign; it does not delete the
  // line.
  EXPECT_TRUE(Contains(ReadFileBytes(InfoFile()), "ProxyUserPwd=\r\n"));
}

TEST_F(ToolTest, ThePasswordIsWhatTheModuleGivesThisUser) {
  // The module reads a quoted empty value as empty, and gives no password
  // for a protected one this user cannot open: neither is a password to the
  // host. A change of another field goes through over the empty one; the
  // one that cannot be read is kept unless it is cleared on purpose.
  const struct {
    const char* stored;
    // Options without which the change is refused. When empty, the change must go through at the
    // first try.
    std::vector<std::string> needed;
    const char* shown;
  } kCases[] = {
      {"\"\"", {}, "none"},
      {"$kavri$damaged",
       {"--clear-password"},
       "a password is stored that you cannot read (saved by another user, or under another key)"},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.stored);
    // The whole file is written anew, so the second case does not see the port or the password
    // state that the first one left.
    WriteFileBytes(InfoFile(), std::string("[ProxySet]\r\nProxyIP=h\r\nProxyUserPwd=") +
                                   testCase.stored + "\r\n");
    EXPECT_EQ(testCase.shown, ValueInTable(Tool({"proxy"}).out, "password"));
    std::vector<std::string> args = {"proxy", "set", "--port", "8080", "--json"};
    if (!testCase.needed.empty()) {
      // Kept to show that the refused command left the file as it was, byte for byte, the
      // unreadable password included.
      const std::string before = ReadFileBytes(InfoFile());
      ProgramRun refused = Tool(args);
      EXPECT_EQ(2, refused.exitCode);
      EXPECT_TRUE(Contains(refused.err, "a password is stored that you cannot read"))
          << refused.err;
      EXPECT_EQ(before, ReadFileBytes(InfoFile()));
      // The same command again, now with the option that gives consent to lose the stored
      // password.
      args.insert(args.end(), testCase.needed.begin(), testCase.needed.end());
    }
    ProgramRun set = Tool(args);
    ASSERT_EQ(0, set.exitCode) << set.err;
    Json saved = Json::parse(set.out);
    EXPECT_EQ(8080u, saved["proxy"]["port"]);
    // False in both cases for different reasons: the quoted empty value never was a password, and
    // the damaged one has just been cleared.
    EXPECT_EQ(false, saved["proxy"]["passwordSet"]);
    EXPECT_EQ("h", saved["proxy"]["host"]);
    EXPECT_FALSE(Contains(ReadFileBytes(InfoFile()), "$kavri$"));
  }
}

// Each file is inspected as JSON and as text, and must be found untouched afterwards. The damaged
// file holds four whole records and a piece of 7 bytes, 107 bytes in all, so its length is no
// multiple of 25.
TEST_F(ToolTest, InspectShowsEveryRecordAndTheHealthOfTheFileWithoutChangingIt) {
  const struct {
    const char* name;
    std::string bytes;
    // One state for each record in the order of the file; a cut-off piece at the end counts as an
    // entry too.
    std::vector<std::string> states;
    // Account numbers held by more than one record, each named once however many records hold it.
    std::vector<uint64_t> duplicates;
    // Cleared records do not make a file unhealthy, since the module itself leaves them behind.
    bool healthy;
  } kFiles[] = {
      {"empty", "", {}, {}, true},
      {"as the module writes it",
       Record(20001, 1600000000) + ClearedRecord() + Record(20002, 1600000001),
       {"valid", "cleared", "valid"},
       {},
       true},
      {"damaged",
       Record(20001, 1600000000) + Record(5000, 1600000000) + Record(20001, 1600000002) +
           ClearedRecord() + Record(20003, 1600000003).substr(0, 7),
       {"valid", "invalid number", "valid", "cleared", "short piece"},
       {20001},
       false},
  };
  for (const auto& file : kFiles) {
    SCOPED_TRACE(file.name);
    WriteFileBytes(AccountFile(), file.bytes);
    // The time is compared as well as the bytes, because a rewrite with the same content would
    // leave the bytes equal.
    const auto written = fs::last_write_time(AccountFile());
    // The expected exit code is 0 for the damaged file too: inspect describes what it finds, while
    // check answers 1 when it has findings.
    Json report = ToolJson({"inspect", "--json"});
    // Stops the test here when the counts differ, because the loop below reads both lists with one
    // index.
    ASSERT_EQ(file.states.size(), report["records"].size());
    for (size_t i = 0; i < file.states.size(); ++i) {
      EXPECT_EQ(file.states[i], report["records"][i]["state"].get<std::string>());
      // A record takes 25 bytes, so the short piece, fifth in the damaged file, starts at 4 * 25 =
      // 100.
      EXPECT_EQ(25 * i, report["records"][i]["offset"].get<uint64_t>());
    }
    const Json& summary = report["summary"];
    EXPECT_EQ(file.healthy, summary["healthy"].get<bool>());
    EXPECT_EQ(file.bytes.size() % 25 == 0, summary["lengthMultipleOf25"].get<bool>());
    std::vector<uint64_t> duplicates;
    for (const Json& number : summary["duplicates"]) duplicates.push_back(number.get<uint64_t>());
    EXPECT_EQ(file.duplicates, duplicates);
    EXPECT_EQ(file.bytes.size(), report["length"].get<uint64_t>());
    ProgramRun text = Tool({"inspect"});
    EXPECT_EQ(0, text.exitCode);
    EXPECT_TRUE(Contains(text.out, file.healthy ? "health: good" : " problems")) << text.out;
    EXPECT_EQ(file.bytes, ReadFileBytes(AccountFile()));
    EXPECT_EQ(written, fs::last_write_time(AccountFile()));
  }
  // The last file's short piece, as the module reads it: padded with zeros.
  Json piece = ToolJson({"inspect", "--json"})["records"][4];
  // The account number lies whole within the 7 bytes, so it reads as 20003. The save time was
  // 1600000003 but reads 0: it lies past the cut, where the padding is.
  EXPECT_EQ(7u, piece["length"].get<uint64_t>());
  EXPECT_EQ(20003u, piece["number"].get<uint64_t>());
  EXPECT_EQ(0u, piece["saveTime"].get<uint64_t>());
  ProgramRun text = Tool({"inspect"});
  EXPECT_TRUE(Contains(text.out, "account 20001 is held by more than one record")) << text.out;
  EXPECT_TRUE(Contains(text.out, "short piece of 7 bytes at its end (offset 100)")) << text.out;

  // A missing file is an answer and not an error: the exit code stays 0, and inspecting must not
  // create the file.
  fs::remove(AccountFile());
  EXPECT_FALSE(ToolJson({"inspect", "--json"})["exists"].get<bool>());
  EXPECT_FALSE(FileExists(AccountFile()));
}

TEST_F(ToolTest, TheModulesLinesGiveTheReasonAndShowAsTheyComeWithVerbose) {
  // A module without the Storage component says so on its diagnostic channel:
  // its reason comes with the failure, and with --verbose every line as it
  // was written.
  const std::string other =
      ProgramDirectory() + SystemSeparator() + ModuleFileName("kavri_test_module");
  const struct {
    std::vector<std::string> args;
    // Without --verbose the tool puts the module's words behind its own "the module says:"; with
    // it the line keeps the prefix the module wrote.
    const char* reason;
  } kCases[] = {
      {{"--module", other, "accounts"},
       "  the module says: Can't find the factory method of Component"},
      {{"--verbose", "--module", other, "accounts"},
       "Kavri[Error]: Can't find the factory method of Component"},
  };
  for (const auto& testCase : kCases) {
    ProgramRun run = Tool(testCase.args);
    // Exit code 1 and not 2: the arguments are in order, and it is the module that fails to
    // deliver.
    EXPECT_EQ(1, run.exitCode);
    EXPECT_TRUE(Contains(run.err, "made no Storage component")) << run.err;
    EXPECT_TRUE(Contains(run.err, testCase.reason)) << run.err;
  }
  // The tool releases what it creates: with the lines shown, no leak report
  // comes at the unload.
  ProgramRun verbose = Tool({"--verbose", "save", "20001"});
  EXPECT_EQ(0, verbose.exitCode);
  // The whole stream is compared with nothing, so one unexpected line from the module at load,
  // save or unload fails the test.
  EXPECT_EQ("", verbose.err);
}

// Uses TEST and its own directories instead of the fixture, because the length of the
// installation's path decides the outcome. From 235 characters, "/Config/Account.cfg" leads to
// 254, which fits the buffer, and "/Config/Users/20001/Config.ini" to 265, which does not.
TEST(ToolRegistryTest, TheRegistryFileSwitchesTheComponentsLinesOn) {
  // The Storage component logs a path that does not fit its 260-byte buffer.
  // Below a host directory of 235 characters the account file still fits,
  // but an account's Config.ini does not: the account is listed without its
  // option, and a line says why.
  TempDirectory base;
  TempDirectory scratch;
  // The name is filled up to 235 characters in all: a base of 20 gives 20 + 1 + 214. The base has
  // to be shorter than 235, as the subtraction is unsigned.
  const std::string install =
      base.Path() + SystemSeparator() + std::string(235 - base.Path().size() - 1, 'd');
  MakeDirectory(install + SystemSeparator() + "Config" + SystemSeparator() + "Users");
  const std::string bin = ProgramDirectory() + SystemSeparator();
  const std::string tool = install + SystemSeparator() + ExecutableFileName("kavri-storage");
  fs::copy_file(bin + ExecutableFileName("kavri-storage"), tool);
  fs::copy_file(bin + ModuleFileName("kavri_storage"),
                install + SystemSeparator() + ModuleFileName("kavri_storage"));
  WriteFileBytes(install + SystemSeparator() + "Config" + SystemSeparator() + "Account.cfg",
                 Record(20001, 1600000000));

  const struct {
    // The second text sets OutputDebugString in [LogDefault] alone, and section [4] must take it
    // over from there. The last one leaves out the V, and the line must then stay away.
    const char* registry;
    bool verbose;
    // True only where the V is in force for section [4] and --verbose is given; either one alone
    // shows nothing.
    bool lineShown;
  } kCases[] = {
      {"[4]\r\nOutputDebugString=V\r\nLogPrefix=ToolTest\r\n", true, true},
      {"[LogDefault]\r\nOutputDebugString=TVE\r\n[4]\r\nLogPrefix=ToolTest\r\n", true, true},
      {"[4]\r\nOutputDebugString=V\r\nLogPrefix=ToolTest\r\n", false, false},
      {"[4]\r\nOutputDebugString=TE\r\nLogPrefix=ToolTest\r\n", true, false},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.registry);
    // Written into the directory that the program is started in below, so that the bare name
    // "kavri.ini" leads to it.
    WriteFileBytes(scratch.PathOf("kavri.ini"), testCase.registry);
    std::vector<std::string> args = {"--registry", "kavri.ini", "accounts"};
    if (testCase.verbose) args.insert(args.begin(), "--verbose");
    // A registry file named relative to the current directory.
    ProgramRun run = RunProgram(tool, args, "", scratch.Path(), scratch.Path());
    EXPECT_EQ(0, run.exitCode) << run.err;
    // The path that does not fit costs the account its option, not its place in the list, whether
    // or not the line is shown.
    EXPECT_TRUE(Contains(run.out, "20001")) << run.out;
    // "ToolTest" is the LogPrefix from the registry text, so a match also proves that this very
    // file was read.
    EXPECT_EQ(testCase.lineShown, Contains(run.err, "Error_ToolTest SmartStringFormat Overflow!"))
        << run.err;
  }
}

TEST_F(ToolTest, EveryCommandHasItsHelp) {
  const std::vector<std::vector<std::string>> kCases = {
      {"--help"},           {"accounts", "--help"},     {"save", "--help"},    {"remove", "-h"},
      {"last", "--help"},   {"proxy", "set", "--help"}, {"inspect", "--help"}, {"check", "--help"},
      {"repair", "--help"}, {"export", "--help"},       {"import", "--help"},
  };
  for (const auto& args : kCases) {
    ProgramRun run = Tool(args);
    EXPECT_EQ(0, run.exitCode);
    // The help must start with the usage line at offset 0. For a command the line goes on with its
    // first word, so "proxy set" is checked up to "proxy"; a lone --help is checked up to the
    // program's name.
    EXPECT_EQ(0u,
              run.out.find("usage: kavri-storage " + (args.size() > 1 ? args[0] : std::string())))
        << run.out;
  }
}

// Each command runs twice on one installation, first for text and then for JSON. What a run
// changes must therefore be put back before the next, or the second run would not succeed as the
// first did.
TEST_F(ToolTest, EveryCommandSaysItsInstallationInTextAndInJson) {
  WriteFileBytes(AccountFile(), Record(20001, 1600000000));
  const std::vector<std::vector<std::string>> kCommands = {
      {"accounts"},
      {"save", "20002"},
      {"last"},
      {"remove", "20002"},
      {"proxy"},
      {"proxy", "set", "--port", "1"},
      {"inspect"},
      {"check"},
      {"repair"},
      {"export", "--file", scratch_.PathOf("out.json")},
      {"import", "--file", scratch_.PathOf("out.json")},
  };
  for (const auto& command : kCommands) {
    SCOPED_TRACE(command[0]);
    // Export refuses a file that exists, so the target has to be out of the way. Removing a file
    // that is not there is no error for fs::remove.
    fs::remove(scratch_.PathOf("out.json"));
    for (bool json : {false, true}) {
      std::vector<std::string> args = command;
      if (json) args.push_back("--json");
      // The export for the import, written with the same options.
      if (args[0] == "import") {
        // The import needs a document at that path, and the file was removed after the previous
        // run, so a new one is made each time.
        ASSERT_EQ(0, Tool({"export", "--file", scratch_.PathOf("out.json")}).exitCode);
      }
      ProgramRun run = Tool(args);
      // Saves 20002 again after both commands. Without it the second "remove" would find no such
      // account and answer 1, and the "proxy" runs after it would start from another list.
      if (args[0] == "save" || args[0] == "remove") Tool({"save", "20002"});
      EXPECT_EQ(0, run.exitCode) << run.err;
      if (json) {
        Json parsed = Json::parse(run.out, nullptr, false);
        // The empty default makes a missing "installation" key show up as a failed comparison.
        EXPECT_EQ(install_.Path(), parsed.value("installation", "")) << run.out;
      } else {
        EXPECT_EQ(0u, run.out.find("installation: " + install_.Path() + "\n")) << run.out;
      }
      // Clears the way for the JSON run, whose export would otherwise stop at the file that the
      // text run left.
      fs::remove(scratch_.PathOf("out.json"));
    }
  }
}

// The saves go to one account in this order, and each starts from what the one before left: on,
// kept on twice, switched off, kept off. Changing the order changes the expected values.
TEST_F(ToolTest, SaveKeepsTheIncognitoOptionUnlessToldOtherwise) {
  const struct {
    std::vector<std::string> options;
    bool incognito;
  } kSaves[] = {
      {{"--incog"}, true},     {{}, true},  {{"--flag", "3"}, true},
      {{"--no-incog"}, false}, {{}, false},
  };
  for (const auto& save : kSaves) {
    std::vector<std::string> args = {"save", "20001"};
    args.insert(args.end(), save.options.begin(), save.options.end());
    args.push_back("--json");
    EXPECT_EQ(save.incognito, ToolJson(args)["incognito"]);
  }
  // The list reads the option again from the stored files, so the answers of save are checked
  // against what was really kept.
  EXPECT_EQ(false, ToolJson({"accounts", "--json"})["accounts"][0]["incognito"]);
}

TEST_F(ToolTest, OptionsEndAtTheDoubleDash) {
  // The --json before the double dash still counts as an option, while the number after it is an
  // argument.
  EXPECT_EQ(20001u, ToolJson({"save", "--json", "--", "20001"})["saved"]);
  // A double dash before the command ends only the options that stand before it: the --json after
  // "last" is still read as an option.
  EXPECT_EQ(20001u, ToolJson({"--", "last", "--json"})["last"]);
  // After the double dash even a word that looks like an option is an argument, so here "--json"
  // is taken for the account number and refused as one.
  ProgramRun dash = Tool({"remove", "--", "--json"});
  EXPECT_EQ(2, dash.exitCode);
  EXPECT_TRUE(Contains(dash.err, "account number '--json' is not a number")) << dash.err;
}

TEST_F(ToolTest, VersionNamesTheToolsAndTheModules) {
  Json version = ToolJson({"--version", "--json"});
  // KAVRI_PROJECT_VERSION is a macro the test must be compiled with; the tool has to report the
  // same text.
  EXPECT_EQ(KAVRI_PROJECT_VERSION, version["tool"]);
  EXPECT_EQ(install_.PathOf(ModuleFileName("kavri_storage")), version["module"]["path"]);
#ifdef _WIN32
  EXPECT_EQ(KAVRI_PROJECT_VERSION, version["module"]["version"]);
#else
  // The Linux library does not carry its version, and none is made up.
  EXPECT_TRUE(version["module"]["version"].is_null());
#endif
  ProgramRun text = Tool({"--version"});
  EXPECT_EQ(0u, text.out.find(std::string("kavri-storage ") + KAVRI_PROJECT_VERSION + "\n"))
      << text.out;
}

TEST_F(ToolTest, AnotherInstallationIsLookedAfterByTheToolInIt) {
  TempDirectory other;
  const std::string bin = ProgramDirectory() + SystemSeparator();
  fs::copy_file(bin + ToolFileName(), other.PathOf(ToolFileName()));
  fs::copy_file(bin + ModuleFileName("kavri_storage"),
                other.PathOf(ModuleFileName("kavri_storage")));
  MakeDirectory(other.PathOf("Config/Users"));
  // Started from the fixture's installation but pointed at the other one, where a tool and a
  // module lie ready.
  Json saved = ToolJson({"--installation", other.Path(), "save", "20001", "--json"});
  EXPECT_EQ(20001u, saved["saved"]);
  // The two paths may be spelled differently, for example through a symbolic link, so both are
  // resolved first. fs::canonical needs the directories to exist.
  EXPECT_EQ(fs::canonical(other.Path()), fs::canonical(saved["installation"].get<std::string>()));
  EXPECT_TRUE(FileExists(other.PathOf("Config/Account.cfg")));
  EXPECT_FALSE(FileExists(AccountFile()));
  // Its own directory, named, is worked on directly.
  EXPECT_EQ(
      install_.Path(),
      ToolJson({"--installation", install_.Path(), "check", "--json"}).value("installation", ""));
}

// Each case does one kind of damage and expects exactly one finding for it, which also catches a
// fault reported twice under different names.
TEST_F(ToolTest, CheckFindsWhatIsWrongAndSaysWhatToDo) {
  // A fresh installation without account file or settings is healthy: no findings and exit code 0.
  // Errors and warnings alike give 1.
  EXPECT_TRUE(Findings(0).empty());
  ProgramRun healthy = Tool({"check"});
  EXPECT_TRUE(Contains(healthy.out, "health: good")) << healthy.out;

  std::string cleared;
  // 1000 cleared records beside one valid record are 25000 of 25025 bytes, 99.9 percent, which the
  // finding gives as 99.
  for (int i = 0; i < 1000; ++i) cleared += ClearedRecord();
  // The name under which a write builds its new file beside Config.ini; finding it later means
  // that the write did not finish.
  const std::string leftover = ReplacementName(install_.PathOf("Config/Users/20001/Config.ini"));
  const struct {
    const char* name;
    std::function<void()> breakIt;
    // The start of the finding as Findings puts it together, "severity subject: problem". Text
    // after it, such as advice, is not compared.
    std::string finding;
  } kCases[] = {
      {"a duplicate", [&] { WriteFileBytes(AccountFile(), Record(20001, 1) + Record(20001, 2)); },
       "error " + AccountFile() + ": account 20001 is held by more than one record"},
      {"a short piece",
       [&] { WriteFileBytes(AccountFile(), Record(20001, 1) + Record(20002, 2).substr(0, 9)); },
       "warning " + AccountFile() +
           ": a short piece of 9 bytes at its end (offset 25), which the module "
           "lists as account 20002"},
      {"cleared records", [&] { WriteFileBytes(AccountFile(), cleared + Record(20001, 1)); },
       "warning " + AccountFile() + ": 1000 cleared records take 99% of it"},
      {"an invalid number", [&] { WriteFileBytes(AccountFile(), Record(42, 1)); },
       "warning " + AccountFile() + ": 1 record with a number of 10000 or less"},
      {"a leftover of an interrupted write",
       [&] {
         MakeDirectory(install_.PathOf("Config/Users/20001"));
         WriteFileBytes(leftover, "[LoginSet]\r\n");
       },
       "warning " + leftover + ": left by a write that was interrupted"},
      {"an unknown proxy type",
       [&] { WriteFileBytes(InfoFile(), "[ProxySet]\r\nProxyType=7\r\n"); },
       "warning " + InfoFile() + ": ProxyType is neither 0 nor 1"},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.name);
    // Takes away the damage of the case before; both calls do nothing when the file is not there.
    fs::remove(AccountFile());
    fs::remove(InfoFile());
    testCase.breakIt();
    std::vector<std::string> findings = Findings(1);
    ASSERT_EQ(1u, findings.size()) << testCase.finding;
    EXPECT_EQ(0u, findings[0].find(testCase.finding)) << findings[0];
    // The leftover case makes this directory, and its finding would show up in the proxy case that
    // follows.
    fs::remove_all(install_.PathOf("Config/Users/20001"));
  }
  // Has to come last, as the cases above need the directory. Without Config there is nothing to
  // check, so the answer is exit code 2 and not a finding.
  fs::remove_all(install_.PathOf("Config"));
  ProgramRun noConfig = Tool({"check"});
  EXPECT_EQ(2, noConfig.exitCode);
  EXPECT_TRUE(Contains(noConfig.err, "no Config directory")) << noConfig.err;
}

TEST_F(ToolTest, RepairCompactsTheAccountFileAndKeepsTheOldOne) {
  // The file holds a bit of everything: 20001 twice with the newer record further back, 1000
  // cleared records, the invalid number 77 and a piece of 11 bytes at the end.
  std::string bytes = Record(20001, 1600000000, 5, "\x07") + Record(20002, 1600000100);
  for (int i = 0; i < 1000; ++i) bytes += ClearedRecord();
  bytes += Record(20001, 1600000200) + Record(20003, 1600000300) + Record(77, 1) +
           Record(20004, 1600000400).substr(0, 11);
  WriteFileBytes(AccountFile(), bytes);
  const std::string leftover = ReplacementName(InfoFile());
  WriteFileBytes(leftover, "[Public]\r\n");

  Json dryRun = ToolJson({"repair", "--dry-run", "--json"});
  EXPECT_EQ(true, dryRun["dryRun"]);
  // Two things to do, the account file and the leftover. The dry run names them but leaves both as
  // they are.
  EXPECT_EQ(2u, dryRun["done"].size()) << dryRun.dump();
  EXPECT_EQ(bytes, ReadFileBytes(AccountFile()));
  EXPECT_TRUE(FileExists(leftover));

  // Dropped are the older record of 20001, the cleared ones, number 77 and the short piece. 20001
  // stands where its newer record was, so it comes after 20002.
  ProgramRun repair = Tool({"repair"});
  ASSERT_EQ(0, repair.exitCode) << repair.err << repair.out;
  // One record per account, its newest, in the order of the file.
  EXPECT_EQ(Record(20002, 1600000100) + Record(20001, 1600000200) + Record(20003, 1600000300),
            ReadFileBytes(AccountFile()));
  // The old file whole, under a name of its own that the repair names.
  std::vector<std::string> backups;
  for (const auto& entry : fs::directory_iterator(install_.PathOf("Config"))) {
    const std::string name = entry.path().filename().string();
    // The prefix ends in a dot, so Account.cfg itself does not match. The size check keeps the
    // subtraction on the next line from going below zero.
    if (name.rfind("Account.cfg.", 0) == 0 && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".bak") == 0) {
      backups.push_back(entry.path().string());
    }
  }
  // Exactly one also shows that the dry run made no backup. An ASSERT, because backups[0] is read
  // next.
  ASSERT_EQ(1u, backups.size());
  EXPECT_TRUE(Contains(repair.out, backups[0])) << repair.out;
  EXPECT_EQ(bytes, ReadFileBytes(backups[0]));
  EXPECT_FALSE(FileExists(leftover));
  // The list goes by time and not by the file's order: 1600000300, 1600000200, 1600000100.
  EXPECT_EQ((std::vector<uint64_t>{20003, 20001, 20002}),
            Numbers(ToolJson({"accounts", "--json"})["accounts"]));
  // The backup beside the account file must not count as a finding, or a repaired installation
  // would never be healthy again.
  EXPECT_TRUE(Findings(0).empty());
  EXPECT_TRUE(Contains(Tool({"repair"}).out, "nothing to mend"));
}

TEST_F(ToolTest, ExportThenImportGivesAFreshInstallationTheSameData) {
  // The accounts are saved through the tool and not written as records, so that the incognito
  // option and the last account are set as well.
  ASSERT_EQ(0, Tool({"save", "20001", "--incog"}).exitCode);
  ASSERT_EQ(0, Tool({"save", "20002", "--flag", "9", "--data", "0102"}).exitCode);
  // Equal save times are kept too.
  WriteFileBytes(AccountFile(), ReadFileBytes(AccountFile()) + Record(20003, 1500000000));
  ASSERT_EQ(0, Tool({"proxy", "set", "--use", "--type", "2", "--host", "proxy.example.net",
                     "--port", "3128", "--user", "alice", "--domain", "CORP", "--password-stdin"},
                    std::string(kPassword) + "\n")
                   .exitCode);
  // A text in a Windows code page, not UTF-8, goes byte for byte.
  std::string info = ReadFileBytes(InfoFile());
  const std::string domain = "ProxyDomain=CORP";
  // Writes the byte D6 in place of the O, which is not valid UTF-8 at this spot. The escape ends
  // after D6, because R is no hexadecimal digit.
  info.replace(info.find(domain), domain.size(), "ProxyDomain=C\xD6RP");
  WriteFileBytes(InfoFile(), info);
  const std::string document = scratch_.PathOf("export.json");
  // With --yes the export does not ask for a confirmation, which could not be given here: standard
  // input is a file and not a terminal.
  ProgramRun exported = Tool({"export", "--include-password", "--yes", "--file", document});
  ASSERT_EQ(0, exported.exitCode) << exported.err;
  Json parsed = Json::parse(ReadFileBytes(document));
  EXPECT_EQ(1, parsed["version"]);
  EXPECT_EQ(kPassword, parsed["proxy"]["password"]);
  // JSON text has to be UTF-8, so the field comes as an object with the bytes in hexadecimal: 43
  // is C, then d6, 52 is R and 50 is P.
  EXPECT_EQ("43d65250", parsed["proxy"]["domain"]["hex"]) << parsed["proxy"].dump();
  // Without --include-password the document only says there is one.
  Json withoutPassword = Json::parse(Tool({"export"}).out);
  EXPECT_FALSE(withoutPassword["proxy"].contains("password"));
  EXPECT_EQ(true, withoutPassword["proxy"]["passwordSet"]);

  TempDirectory fresh;
  const std::string bin = ProgramDirectory() + SystemSeparator();
  fs::copy_file(bin + ToolFileName(), fresh.PathOf(ToolFileName()));
  fs::copy_file(bin + ModuleFileName("kavri_storage"),
                fresh.PathOf(ModuleFileName("kavri_storage")));
  MakeDirectory(fresh.PathOf("Config/Users"));
  // Calls RunProgram directly, because Tool always starts the copy in the fixture's own
  // installation.
  ProgramRun imported =
      RunProgram(fresh.PathOf(ToolFileName()), {"import", "--file", document}, "", scratch_.Path());
  ASSERT_EQ(0, imported.exitCode) << imported.err;
  // A fresh installation has nothing to keep: every account is added.
  for (const char* none : {"updated", "kept", "dropped"}) {
    EXPECT_EQ("none", ValueInTable(imported.out, none)) << imported.out;
  }
  // 20003 is in the list, but it was added to the file by hand; the last one saved through the
  // tool was 20002.
  EXPECT_EQ("20002", ValueInTable(imported.out, "last account")) << imported.out;
  EXPECT_EQ("set from the document, protected for you", ValueInTable(imported.out, "password"));
  // Contents leaves out the installation's path, the one value that must differ, and asks for the
  // password in clear. Equal results thus cover the accounts, their order and the proxy settings
  // with the password.
  EXPECT_EQ(Contents(install_), Contents(fresh));
  EXPECT_FALSE(Contains(ReadFileBytes(fresh.PathOf("Config/Info.ini")), kPassword));
}

// Each case changes one spot in a document that is known to be accepted, so the refusal can come
// only from that change.
TEST_F(ToolTest, ImportRefusesADocumentItDoesNotUnderstandAndWritesNothing) {
  const std::string good =
      R"({"format":"kavri-storage export","version":1,"accounts":[{"number":20001,)"
      R"("saveTime":5,"incognito":false,"flag":0,"data":""}],"lastAccount":20001,)"
      R"("proxy":{"useProxy":false,"type":1,"host":"","port":0,"user":"","domain":"",)"
      R"("passwordSet":false}})";
  const struct {
    // Must occur in `good`, where its first occurrence is replaced; if it is not there, the
    // replace call throws std::out_of_range.
    std::string from;
    std::string to;
    std::string message;
  } kCases[] = {
      {"{", "[", "not JSON"},
      {R"("version":1)", R"("version":2)", "version is 2, and this tool reads version 1"},
      {R"("kavri-storage export")", R"("something else")", "\"format\" is not"},
      {R"("number":20001)", R"("number":10000)", "is no account"},
      {R"("flag":0)", R"("flag":256)", "flag is not a number from 0 to 255"},
      {R"("data":"")", R"("data":"xyz")", "not hexadecimal"},
      {R"("lastAccount":20001)", R"("lastAccount":20009)", "not among its accounts"},
      {R"("type":1)", R"("type":3)", "type is not a number from 0 to 2"},
      {R"("port":0)", R"("port":65536)", "port is not a number"},
      {R"("host":"")", R"("host":"a\nb")", "holds a line break"},
      {R"("passwordSet":false)", R"("passwordSet":false,"colour":1)", "unknown key \"colour\""},
      {R"("accounts":[)",
       R"("accounts":[{"number":20001,"saveTime":1,"incognito":false,"flag":0,"data":""},)",
       "account 20001 is there twice"},
  };
  // Shows that the unchanged document is accepted. Without this a mistake in `good` itself could
  // pass for the expected refusals.
  ASSERT_EQ(0, Tool({"import", "--json"}, good).exitCode);
  // The import above wrote files, and the checks in the loop need an installation without any.
  fs::remove_all(install_.PathOf("Config"));
  MakeDirectory(install_.PathOf("Config/Users"));
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.to);
    // In the host case the raw string keeps the backslash and the n as two characters, so the
    // document stays valid JSON and the line break appears only when the value is decoded.
    std::string document = good;
    document.replace(document.find(testCase.from), testCase.from.size(), testCase.to);
    // Without --file the import reads the document from standard input.
    ProgramRun run = Tool({"import"}, document);
    EXPECT_EQ(2, run.exitCode);
    EXPECT_TRUE(Contains(run.err, testCase.message)) << run.err;
    EXPECT_TRUE(Contains(run.err, "nothing was imported")) << run.err;
    EXPECT_FALSE(FileExists(AccountFile()));
    EXPECT_FALSE(FileExists(InfoFile()));
    EXPECT_TRUE(fs::is_empty(install_.PathOf("Config/Users")));
  }
}

#ifndef _WIN32
TEST_F(ToolTest, APasswordTheModuleCouldNotProtectIsAnErrorNamingTheKey) {
  // The first password makes the module create its key, below the XDG_CONFIG_HOME that the fixture
  // sets.
  ASSERT_EQ(0, Tool({"proxy", "set", "--password-stdin"}, "first\n").exitCode);
  const std::string key = install_.PathOf("xdg/kavri/protect.key");
  ASSERT_TRUE(FileExists(key));
  // Lets group and others read the key; the module then does not use it, and the tool must say so.
  chmod(key.c_str(), 0644);
  ProgramRun set = Tool({"proxy", "set", "--password-stdin"}, "second\n");
  // The command was well formed, so this is a failure with exit code 1 and not a refusal with 2.
  EXPECT_EQ(1, set.exitCode);
  EXPECT_FALSE(Contains(set.out, "saved")) << set.out;
  EXPECT_TRUE(Contains(set.err, key + " has mode 0644")) << set.err;
  const std::vector<std::string> findings = Findings(1);
  ASSERT_EQ(1u, findings.size());
  // The finding has the key file as its subject, not Info.ini, since it is the key's mode that
  // must be mended.
  EXPECT_EQ(0u, findings[0].find("error " + key)) << findings[0];
}

// Runs the tool as the user and group 65534 (nobody), as root may.
ProgramRun RunAsNobody(const std::string& tool, const std::vector<std::string>& args,
                       const std::string& scratch) {
  const std::string outPath = scratch + "/nobody.out";
  const std::string errPath = scratch + "/nobody.err";
  // Opened before the fork, with the rights of root, so the other user needs no access to the
  // scratch directory. O_CLOEXEC closes these descriptors at the exec, while the copies that dup2
  // makes on 1 and 2 stay open.
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::vector<std::string> words = {tool};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  // The argument list is complete before the fork, so the child has nothing left to do but system
  // calls. Standard input is not redirected: the tool gets that of the test.
  pid_t child = fork();
  if (child == 0) {
    dup2(out, 1);
    dup2(err, 2);
    // The groups have to go before the user, because after setuid the process no longer has the
    // right to change them. If a step fails, the child ends with 127 and never runs the tool as
    // root.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(127);
    execv(tool.c_str(), argv.data());
    // Reached only when execv fails. _exit ends the child without the exit handlers and buffered
    // output it shares with the test program.
    _exit(127);
  }
  close(out);
  close(err);
  ProgramRun run;
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = ReadFileBytes(outPath);
  run.err = ReadFileBytes(errPath);
  return run;
}

TEST_F(ToolTest, AnotherUserIsRefusedEveryWriteUnlessTheyInsist) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run the tool as another user";
  // The other user may reach the tool and the installation, not write there.
  chmod(install_.Path().c_str(), 0755);
  WriteFileBytes(AccountFile(), Record(20001, 1600000000));
  const std::string bytes = ReadFileBytes(AccountFile());
  const std::string tool = install_.PathOf(ToolFileName());
  const std::vector<std::vector<std::string>> kWrites = {
      {"save", "20002"}, {"remove", "20001"}, {"proxy", "set", "--port", "1"},
      {"repair"},        {"import"},
  };
  // The refusal must come before any change: the account file keeps its bytes, and no settings
  // file appears, even for the import and the repair.
  for (const auto& args : kWrites) {
    SCOPED_TRACE(args[0]);
    ProgramRun run = RunAsNobody(tool, args, scratch_.Path());
    EXPECT_EQ(2, run.exitCode) << run.err;
    EXPECT_TRUE(Contains(run.err, "but the installation belongs to root")) << run.err;
    EXPECT_TRUE(Contains(run.err, "--as-owner-anyway")) << run.err;
    EXPECT_EQ(bytes, ReadFileBytes(AccountFile()));
    EXPECT_FALSE(FileExists(InfoFile()));
  }
  // Reading is everyone's.
  EXPECT_EQ(0, RunAsNobody(tool, {"inspect"}, scratch_.Path()).exitCode);
  // Insisting, the write is tried, with a warning: here the system refuses it.
  ProgramRun insisted = RunAsNobody(tool, {"--as-owner-anyway", "save", "20002"}, scratch_.Path());
  // 1 and not 2: the tool no longer refuses, and it is the write itself that fails on the missing
  // rights.
  EXPECT_EQ(1, insisted.exitCode);
  EXPECT_TRUE(Contains(insisted.err, "writing as nobody all the same")) << insisted.err;
}

TEST_F(ToolTest, AToolStartedThroughALinkSaysWhichInstallationItWorksOn) {
  // The link lies in the scratch directory, which has neither Config nor the module, so the tool
  // can work only if it follows the link to its real place.
  const std::string link = scratch_.PathOf("kavri-storage");
  fs::create_symlink(install_.PathOf(ToolFileName()), link);
  ProgramRun run = RunProgram(link, {"accounts"}, "", scratch_.Path());
  EXPECT_EQ(0, run.exitCode);
  // The notice goes to standard error, and the exit code stays 0, so a script that reads standard
  // output is not disturbed by it.
  EXPECT_TRUE(Contains(run.err, "started through the link " + link +
                                    ": working on the installation in " + install_.Path()))
      << run.err;
  EXPECT_EQ(0u, run.out.find("installation: " + install_.Path())) << run.out;
}
#endif

}  // namespace
}  // namespace test
}  // namespace kavri

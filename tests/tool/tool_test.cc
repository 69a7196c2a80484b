// The kavri-storage tool as its users run it: copied with the module into an
// installation directory with Config and Config/Users, started as a child
// process there, its output read back (JSON parsed) and the files it leaves
// examined.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>

#include "json_value.h"
#include "run_program.h"
#include "support/module_loader.h"
#include "support/test_files.h"

namespace kavri {
namespace test {
namespace {

namespace fs = std::filesystem;

constexpr char kPassword[] = "S3cret-Pa55word";

// One 25-byte record of Config/Account.cfg, little-endian.
std::string Record(uint32_t number, uint32_t saveTime, uint8_t flag = 0,
                   const std::string& data = "") {
  std::string record(25, '\0');
  for (int i = 0; i < 4; ++i) {
    record[i] = static_cast<char>(number >> (8 * i));
    record[21 + i] = static_cast<char>(saveTime >> (8 * i));
  }
  record.replace(4, data.size(), data);
  record[20] = static_cast<char>(flag);
  return record;
}

std::string Cleared() { return std::string(25, '\0'); }

std::string LocalText(uint32_t seconds) {
  std::time_t time = seconds;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&time));
  return text;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The value on the table line that starts with `name`.
std::string ValueInTable(const std::string& table, const std::string& name) {
  size_t line = table.find(name);
  if (line == std::string::npos) return "";
  size_t start = table.find_first_not_of(' ', line + name.size());
  return table.substr(start, table.find('\n', start) - start);
}

std::vector<uint64_t> Numbers(const JsonValue& accounts) {
  std::vector<uint64_t> numbers;
  for (const JsonValue& account : accounts.Items()) numbers.push_back(account["number"].Uint());
  return numbers;
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bin = ProgramDirectory() + SystemSeparator();
    fs::copy_file(bin + ToolFileName(), install_.PathOf(ToolFileName()));
    fs::copy_file(bin + ModuleFileName("kavri_storage"),
                  install_.PathOf(ModuleFileName("kavri_storage")));
    MakeDirectory(install_.PathOf("Config/Users"));
#ifndef _WIN32
    // The key that protects the password, away from the user's own.
    setenv("XDG_CONFIG_HOME", install_.PathOf("xdg").c_str(), 1);
#endif
  }

  static std::string ToolFileName() { return ExecutableFileName("kavri-storage"); }

  ProgramRun Tool(const std::vector<std::string>& args, const std::string& input = "") {
    return RunProgram(install_.PathOf(ToolFileName()), args, input, scratch_.Path());
  }

  // Runs the tool, expects success, and parses its output.
  JsonValue ToolJson(const std::vector<std::string>& args) {
    ProgramRun run = Tool(args);
    EXPECT_EQ(0, run.exitCode) << run.err;
    try {
      return JsonValue::Parse(run.out);
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what() << "\n" << run.out;
      return JsonValue();
    }
  }

  std::string AccountFile() const { return install_.PathOf("Config/Account.cfg"); }
  std::string InfoFile() const { return install_.PathOf("Config/Info.ini"); }

  TempDirectory install_;
  TempDirectory scratch_;
};

TEST_F(ToolTest, BadInputIsRefusedWithExitCode2AndNothingWritten) {
  // "@" stands for the installation directory.
  const struct {
    std::vector<std::string> args;
    std::string input;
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
  };
  for (const auto& testCase : kCases) {
    std::vector<std::string> args = testCase.args;
    for (std::string& arg : args) {
      if (arg[0] == '@') arg = install_.Path() + arg.substr(1);
    }
    ProgramRun run = Tool(args, testCase.input);
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    EXPECT_EQ(2, run.exitCode);
    EXPECT_TRUE(Contains(run.err, testCase.message)) << run.err;
    EXPECT_EQ("", run.out);
    EXPECT_FALSE(FileExists(AccountFile()));
    EXPECT_FALSE(FileExists(InfoFile()));
    EXPECT_TRUE(fs::is_empty(install_.PathOf("Config/Users")));
  }
}

TEST_F(ToolTest, ABrokenInstallationIsBadInput) {
  const std::string module = install_.PathOf(ModuleFileName("kavri_storage"));
  const struct {
    const char* name;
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

TEST_F(ToolTest, APasswordOnTheCommandLineIsRefusedAndNotRepeated) {
  const std::vector<std::vector<std::string>> kCases = {
      {"proxy", "set", std::string("--password=") + kPassword},
      {"proxy", "set", "--password", kPassword},
      {"proxy", "set", "--host", "proxy.example.net", kPassword},
  };
  for (const auto& args : kCases) {
    ProgramRun run = Tool(args);
    EXPECT_EQ(2, run.exitCode);
    EXPECT_FALSE(Contains(run.out + run.err, kPassword)) << run.err;
    EXPECT_FALSE(FileExists(InfoFile()));
  }
}

TEST_F(ToolTest, AccountsAreListedNewestFirstInTheTableAndInJson) {
  WriteFileBytes(AccountFile(), Record(20001, 1600000000) + Cleared() +
                                    Record(20002, 1700000000, 9, "\x01\x02") +
                                    Record(20003, 1650000000) + Record(500, 1750000000));
  MakeDirectory(install_.PathOf("Config/Users/20002"));
  WriteFileBytes(install_.PathOf("Config/Users/20002/Config.ini"), "[LoginSet]\r\nIfIncog=1\r\n");

  JsonValue accounts = ToolJson({"accounts", "--json"})["accounts"];
  ASSERT_EQ((std::vector<uint64_t>{20002, 20003, 20001}), Numbers(accounts));
  const JsonValue& newest = accounts[0];
  EXPECT_EQ(1700000000u, newest["saveTime"].Uint());
  EXPECT_EQ(LocalText(1700000000), newest["savedAt"].String());
  EXPECT_TRUE(newest["incognito"].Bool());
  EXPECT_EQ(9u, newest["flag"].Uint());
  EXPECT_EQ("01020000000000000000000000000000", newest["data"].String());
  EXPECT_FALSE(accounts[1]["incognito"].Bool());

  ProgramRun table = Tool({"accounts"});
  ASSERT_EQ(0, table.exitCode) << table.err;
  std::vector<std::string> lines;
  for (size_t start = 0; start < table.out.size();) {
    size_t end = table.out.find('\n', start);
    lines.push_back(table.out.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(4u, lines.size()) << table.out;
  const size_t savedColumn = lines[0].find("last saved");
  ASSERT_NE(std::string::npos, savedColumn) << lines[0];
  const uint32_t times[] = {1700000000, 1650000000, 1600000000};
  const char* numbers[] = {"20002", "20003", "20001"};
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(0u, lines[row + 1].find(numbers[row])) << lines[row + 1];
    EXPECT_EQ(savedColumn, lines[row + 1].find(LocalText(times[row]))) << lines[row + 1];
  }
  EXPECT_TRUE(Contains(lines[1], " on ")) << lines[1];
  EXPECT_TRUE(Contains(lines[1], "01020000000000000000000000000000")) << lines[1];
}

TEST_F(ToolTest, SaveRemoveAndLastGoThroughTheModule) {
  WriteFileBytes(AccountFile(), Record(20001, 1600000000) + Record(20002, 1700000000));
  ProgramRun save = Tool({"save", "20003", "--incog", "--flag", "7", "--data", "0A0b0c"});
  ASSERT_EQ(0, save.exitCode) << save.err;
  EXPECT_EQ("saved account 20003\n", save.out);

  JsonValue accounts = ToolJson({"accounts", "--json"})["accounts"];
  ASSERT_EQ((std::vector<uint64_t>{20003, 20002, 20001}), Numbers(accounts));
  EXPECT_TRUE(accounts[0]["incognito"].Bool());
  EXPECT_EQ(7u, accounts[0]["flag"].Uint());
  EXPECT_EQ("0a0b0c00000000000000000000000000", accounts[0]["data"].String());
  EXPECT_GE(accounts[0]["saveTime"].Uint(), 1700000000u);

  ProgramRun last = Tool({"last"});
  EXPECT_EQ(0, last.exitCode);
  EXPECT_EQ("20003\n", last.out);

  ProgramRun removed = Tool({"remove", "20003"});
  EXPECT_EQ(0, removed.exitCode) << removed.err;
  EXPECT_EQ("removed account 20003\n", removed.out);
  // The module answers 0 now: exit code 1, and a message.
  ProgramRun again = Tool({"remove", "20003"});
  EXPECT_EQ(1, again.exitCode);
  EXPECT_TRUE(Contains(again.err, "account 20003 is not saved")) << again.err;
  ProgramRun noLast = Tool({"last"});
  EXPECT_EQ(1, noLast.exitCode);
  EXPECT_EQ("", noLast.out);
  EXPECT_EQ((std::vector<uint64_t>{20002, 20001}),
            Numbers(ToolJson({"accounts", "--json"})["accounts"]));
}

TEST_F(ToolTest, ASaveIntoAFullListNamesTheAccountThatWent) {
  std::string records;
  for (uint32_t i = 0; i < 10; ++i) records += Record(20001 + i, 1600000000 + (i * 7 % 10));
  WriteFileBytes(AccountFile(), records);
  ProgramRun save = Tool({"save", "20011"});
  ASSERT_EQ(0, save.exitCode) << save.err;
  // 20001 has the oldest time (1600000000).
  EXPECT_EQ("saved account 20011\nremoved account 20001, the oldest, to make room\n", save.out);
}

TEST_F(ToolTest, ProxySettingsRoundTripWithThePasswordStoredOnlyProtected) {
  ProgramRun set =
      Tool({"proxy", "set", "--use", "--type", "2", "--host", "proxy.example.net", "--port", "8080",
            "--user", "alice", "--domain", "CORP", "--password-stdin"},
           std::string(kPassword) + "\n");
  ASSERT_EQ(0, set.exitCode) << set.err;
  const std::string info = ReadFileBytes(InfoFile());
  EXPECT_FALSE(Contains(info, kPassword)) << info;
  EXPECT_TRUE(Contains(info, "ProxyUserPwd=$kavri$")) << info;

  // Every view without --show-password says only that there is one.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"proxy"}, std::vector<std::string>{"proxy", "--json"}}) {
    ProgramRun view = Tool(args);
    EXPECT_EQ(0, view.exitCode);
    EXPECT_FALSE(Contains(view.out + view.err, kPassword)) << view.out;
  }
  EXPECT_EQ("set", ValueInTable(Tool({"proxy"}).out, "password"));

  JsonValue proxy = ToolJson({"proxy", "--json"});
  EXPECT_TRUE(proxy["useProxy"].Bool());
  EXPECT_EQ(2u, proxy["type"].Uint());
  EXPECT_EQ("proxy.example.net", proxy["host"].String());
  EXPECT_EQ(8080u, proxy["port"].Uint());
  EXPECT_EQ("alice", proxy["user"].String());
  EXPECT_EQ("CORP", proxy["domain"].String());
  EXPECT_TRUE(proxy["passwordSet"].Bool());
  EXPECT_FALSE(proxy.Has("password"));
  EXPECT_EQ(kPassword, ToolJson({"proxy", "--json", "--show-password"})["password"].String());

  // A change of other fields keeps the password.
  ASSERT_EQ(0, Tool({"proxy", "set", "--no-use", "--port", "3128"}).exitCode);
  proxy = ToolJson({"proxy", "--json", "--show-password"});
  EXPECT_FALSE(proxy["useProxy"].Bool());
  EXPECT_EQ(3128u, proxy["port"].Uint());
  EXPECT_EQ("alice", proxy["user"].String());
  EXPECT_EQ(kPassword, proxy["password"].String());

  ASSERT_EQ(0, Tool({"proxy", "set", "--no-password"}).exitCode);
  EXPECT_FALSE(ToolJson({"proxy", "--json"})["passwordSet"].Bool());
}

TEST_F(ToolTest, AStoredPasswordThatCannotBeReadHereIsShownAsSuchAndNotLost) {
  const std::string info = "[ProxySet]\r\nProxyIP=h\r\nProxyUserPwd=$kavri$damaged\r\n";
  WriteFileBytes(InfoFile(), info);
  JsonValue proxy = ToolJson({"proxy", "--json"});
  EXPECT_TRUE(proxy["passwordSet"].Bool());
  EXPECT_FALSE(proxy["passwordReadable"].Bool());

  ProgramRun set = Tool({"proxy", "set", "--port", "1"});
  EXPECT_EQ(2, set.exitCode);
  EXPECT_TRUE(Contains(set.err, "cannot be read")) << set.err;
  EXPECT_EQ(info, ReadFileBytes(InfoFile()));
}

TEST_F(ToolTest, InspectShowsEveryRecordAndTheHealthOfTheFileWithoutChangingIt) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> states;
    std::vector<uint64_t> duplicates;
    bool healthy;
  } kFiles[] = {
      {"empty", "", {}, {}, true},
      {"as the module writes it",
       Record(20001, 1600000000) + Cleared() + Record(20002, 1600000001),
       {"valid", "cleared", "valid"},
       {},
       true},
      {"damaged",
       Record(20001, 1600000000) + Record(5000, 1600000000) + Record(20001, 1600000002) +
           Cleared() + Record(20003, 1600000003).substr(0, 7),
       {"valid", "invalid number", "valid", "cleared", "short piece"},
       {20001},
       false},
  };
  for (const auto& file : kFiles) {
    SCOPED_TRACE(file.name);
    WriteFileBytes(AccountFile(), file.bytes);
    const auto written = fs::last_write_time(AccountFile());
    JsonValue report = ToolJson({"inspect", "--json"});
    ASSERT_EQ(file.states.size(), report["records"].Items().size());
    for (size_t i = 0; i < file.states.size(); ++i) {
      EXPECT_EQ(file.states[i], report["records"][i]["state"].String());
      EXPECT_EQ(25 * i, report["records"][i]["offset"].Uint());
    }
    const JsonValue& summary = report["summary"];
    EXPECT_EQ(file.healthy, summary["healthy"].Bool());
    EXPECT_EQ(file.bytes.size() % 25 == 0, summary["lengthMultipleOf25"].Bool());
    std::vector<uint64_t> duplicates;
    for (const JsonValue& number : summary["duplicates"].Items())
      duplicates.push_back(number.Uint());
    EXPECT_EQ(file.duplicates, duplicates);
    EXPECT_EQ(file.bytes.size(), report["length"].Uint());
    ProgramRun text = Tool({"inspect"});
    EXPECT_EQ(0, text.exitCode);
    EXPECT_TRUE(Contains(text.out, file.healthy ? "health: good" : "problem(s)")) << text.out;
    EXPECT_EQ(file.bytes, ReadFileBytes(AccountFile()));
    EXPECT_EQ(written, fs::last_write_time(AccountFile()));
  }
  // The last file's short piece, as the module reads it: padded with zeros.
  JsonValue piece = ToolJson({"inspect", "--json"})["records"][4];
  EXPECT_EQ(7u, piece["length"].Uint());
  EXPECT_EQ(20003u, piece["number"].Uint());
  EXPECT_EQ(0u, piece["saveTime"].Uint());
  ProgramRun text = Tool({"inspect"});
  EXPECT_TRUE(Contains(text.out, "number 20001 is held by more than one valid record")) << text.out;
  EXPECT_TRUE(Contains(text.out, "short piece of 7 bytes at offset 100")) << text.out;

  fs::remove(AccountFile());
  EXPECT_FALSE(ToolJson({"inspect", "--json"})["exists"].Bool());
  EXPECT_FALSE(FileExists(AccountFile()));
}

TEST_F(ToolTest, TheModulesDiagnosticLinesShowOnlyWithVerbose) {
  // A module without the Storage component says so on its diagnostic channel.
  const std::string other =
      ProgramDirectory() + SystemSeparator() + ModuleFileName("kavri_test_module");
  const struct {
    std::vector<std::string> args;
    int exitCode;
    bool linesShown;
  } kCases[] = {
      {{"--module", other, "accounts"}, 1, false},
      {{"--verbose", "--module", other, "accounts"}, 1, true},
  };
  for (const auto& testCase : kCases) {
    ProgramRun run = Tool(testCase.args);
    EXPECT_EQ(testCase.exitCode, run.exitCode);
    EXPECT_TRUE(Contains(run.err, "made no Storage component")) << run.err;
    EXPECT_EQ(testCase.linesShown, Contains(run.err, "Can't find the factory method")) << run.err;
  }
  // The tool releases what it creates: with the lines shown, no leak report
  // comes at the unload.
  ProgramRun verbose = Tool({"--verbose", "save", "20001"});
  EXPECT_EQ(0, verbose.exitCode);
  EXPECT_EQ("", verbose.err);
}

TEST(ToolRegistryTest, TheRegistryFileSwitchesTheComponentsLinesOn) {
  // The Storage component logs a path that does not fit its 260-byte buffer.
  // Below a host directory of 235 characters the account file still fits,
  // but an account's Config.ini does not: listing the accounts fails, and
  // says why in a line.
  TempDirectory base;
  TempDirectory scratch;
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
    const char* registry;
    bool verbose;
    bool lineShown;
  } kCases[] = {
      {"[4]\r\nOutputDebugString=V\r\nLogPrefix=ToolTest\r\n", true, true},
      {"[LogDefault]\r\nOutputDebugString=TVE\r\n[4]\r\nLogPrefix=ToolTest\r\n", true, true},
      {"[4]\r\nOutputDebugString=V\r\nLogPrefix=ToolTest\r\n", false, false},
      {"[4]\r\nOutputDebugString=TE\r\nLogPrefix=ToolTest\r\n", true, false},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.registry);
    WriteFileBytes(scratch.PathOf("kavri.ini"), testCase.registry);
    std::vector<std::string> args = {"--registry", "kavri.ini", "accounts"};
    if (testCase.verbose) args.insert(args.begin(), "--verbose");
    // A registry file named relative to the current directory.
    ProgramRun run = RunProgram(tool, args, "", scratch.Path(), scratch.Path());
    EXPECT_EQ(1, run.exitCode) << run.err;
    EXPECT_EQ(testCase.lineShown, Contains(run.err, "Error_ToolTest SmartStringFormat Overflow!"))
        << run.err;
  }
}

TEST_F(ToolTest, EveryCommandHasItsHelp) {
  const std::vector<std::vector<std::string>> kCases = {
      {"--help"},         {"accounts", "--help"},     {"save", "--help"},    {"remove", "-h"},
      {"last", "--help"}, {"proxy", "set", "--help"}, {"inspect", "--help"},
  };
  for (const auto& args : kCases) {
    ProgramRun run = Tool(args);
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ(0u,
              run.out.find("usage: kavri-storage " + (args.size() > 1 ? args[0] : std::string())))
        << run.out;
  }
}

}  // namespace
}  // namespace test
}  // namespace kavri

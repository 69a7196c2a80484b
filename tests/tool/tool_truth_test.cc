// What the tool says is so, and what it does is what it says: commands that
// read leave every file as it was, whoever runs them; every failure says
// why, in the module's words, and what to do; the tool of another
// installation is started only when no one else could have written it;
// repair meets the module's writers on their own lock.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/file_io_win32.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tool_fixture.h"

namespace kavri {
namespace test {
namespace {

// Every file and directory below the installation's Config with its bytes,
// and on POSIX its owner and mode: what a command that only reads must leave
// as it was.
std::map<std::string, std::string> State(const TempDirectory& install) {
  const std::string root = install.PathOf("Config");
  std::map<std::string, std::string> state;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string facts = entry.is_directory() ? "directory" : ReadFileBytes(entry.path().string());
#ifndef _WIN32
    struct stat status;
    if (lstat(entry.path().c_str(), &status) == 0) {
      facts += " owner " + std::to_string(status.st_uid) + " mode " +
               std::to_string(status.st_mode & 07777);
    }
#endif
    state[fs::relative(entry.path(), root).generic_string()] = facts;
  }
  return state;
}

// The paths whose state differs, for a message short enough to read.
std::string Changed(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
  std::string changed;
  for (const auto& [path, facts] : after) {
    auto old = before.find(path);
    if (old == before.end()) changed += " made " + path + ";";
    if (old != before.end() && old->second != facts) changed += " changed " + path + ";";
  }
  for (const auto& entry : before) {
    if (after.count(entry.first) == 0) changed += " removed " + entry.first + ";";
  }
  return changed;
}

#ifndef _WIN32
// The user a test that runs as root gives the installation to, or runs a
// command as.
constexpr uid_t kNobody = 65534;

void GiveAway(const std::string& root, uid_t owner) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(0, lchown(entry.path().c_str(), owner, owner)) << entry.path();
  }
  ASSERT_EQ(0, chown(root.c_str(), owner, owner));
}
#endif

using ToolTruthTest = ToolTest;

TEST_F(ToolTruthTest, CommandsThatReadChangeNothingWhoeverRunsThem) {
  const std::vector<std::vector<std::string>> kReading = {
      {"accounts"}, {"accounts", "--json"},  {"last"},    {"proxy"},
      {"check"},    {"repair", "--dry-run"}, {"inspect"}, {"export"}};
  // A new installation: nothing may be made, not even an empty account file.
  for (const auto& args : kReading) {
    SCOPED_TRACE(args[0]);
    const auto before = State(install_);
    Tool(args);
    EXPECT_EQ("", Changed(before, State(install_)));
  }
  // One in use, which on POSIX belongs to another user when the tests run as
  // root: as root it must not make or change a file of that user's either.
  ASSERT_EQ(0, Tool({"save", "20001", "--incog"}).exitCode);
  ASSERT_EQ(
      0, Tool({"proxy", "set", "--host", "proxy.test", "--password-stdin"}, "secret\n").exitCode);
  WriteFileBytes(ReplacementPathFor("Config/Info.ini"), "left by a write");
#ifndef _WIN32
  if (geteuid() == 0) GiveAway(install_.PathOf("Config"), kNobody);
#endif
  for (const auto& args : kReading) {
    SCOPED_TRACE(args[0]);
    const auto before = State(install_);
    Tool(args);
    EXPECT_EQ("", Changed(before, State(install_)));
  }
}

TEST_F(ToolTruthTest, EveryFailureSaysWhyAndWhatToDo) {
  ASSERT_EQ(0, Tool({"save", "20001"}).exitCode);
  const struct {
    const char* name;
    std::function<void(const TempDirectory& install)> damage;
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> said;  // each in standard error
  } kCases[] = {
      {"Info.ini is no file: which account was used last cannot be read",
       [](const TempDirectory& install) { MakeDirectory(install.PathOf("Config/Info.ini")); },
       {"last"},
       1,
       {"could not read which account was used last", "the module says: ReadIniInt Fail! read"}},
      {"Info.ini is no file: a save fails and says why",
       [](const TempDirectory& install) { MakeDirectory(install.PathOf("Config/Info.ini")); },
       {"save", "20002"},
       1,
       {"could not save account 20002", "the module says: WriteIniUInt Fail! write"}},
      {"no Config/Users: a save names it and what to do",
       [](const TempDirectory& install) { fs::remove_all(install.PathOf("Config/Users")); },
       {"save", "20002"},
       2,
       {"Users directory", "Create it as the installation's owner"}},
  };
  const std::string accounts = ReadFileBytes(AccountFile());
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.name);
    fs::remove_all(InfoFile());
    MakeDirectory(install_.PathOf("Config/Users"));
    WriteFileBytes(AccountFile(), accounts);
    testCase.damage(install_);
    ProgramRun run = Tool(testCase.args);
    EXPECT_EQ(testCase.exitCode, run.exitCode);
    for (const std::string& said : testCase.said) EXPECT_TRUE(Contains(run.err, said)) << run.err;
    // In JSON too, on standard output: a script never reads an empty answer.
    std::vector<std::string> json = testCase.args;
    json.push_back("--json");
    const Json error = ToolJson(json, testCase.exitCode)["error"];
    EXPECT_TRUE(error.is_object());
  }
}

#ifndef _WIN32
TEST_F(ToolTruthTest, OutputThatDoesNotReachItsFileIsAFailure) {
  ASSERT_EQ(0, Tool({"save", "20001"}).exitCode);
  for (const char* command : {"accounts", "check", "inspect"}) {
    SCOPED_TRACE(command);
    ProgramRun run = RunProgram(
        "/bin/sh",
        {"-c", "\"$0\" " + std::string(command) + " > /dev/full", install_.PathOf(ToolFileName())},
        "", scratch_.Path());
    EXPECT_EQ(1, run.exitCode) << run.err;
    EXPECT_TRUE(Contains(run.err, "the output could not be written: No space left on device"))
        << run.err;
  }
}

TEST_F(ToolTruthTest, AnotherUserIsToldWhyAReadingCommandFails) {
  if (geteuid() != 0 || !FileExists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "needs root and setpriv to run the tool as another user";
  }
  ASSERT_EQ(0, Tool({"save", "20001"}).exitCode);
  // Every data file readable by all; the installation's owner stays root.
  for (const auto& entry : fs::recursive_directory_iterator(install_.PathOf("Config"))) {
    chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  }
  chmod(install_.Path().c_str(), 0755);
  chmod(scratch_.Path().c_str(), 0777);
  ProgramRun run = RunProgram("/usr/bin/setpriv",
                              {"--reuid=65534", "--regid=65534", "--clear-groups",
                               install_.PathOf(ToolFileName()), "accounts"},
                              "", scratch_.Path());
  EXPECT_EQ(1, run.exitCode);
  EXPECT_TRUE(Contains(run.err, "Permission denied")) << run.err;
  EXPECT_TRUE(Contains(run.err, "what to do: run the tool as the installation's owner (root)"))
      << run.err;
}

TEST_F(ToolTruthTest, TheToolOfAnotherInstallationIsStartedOnlyWhenNoOneElseCouldHaveWrittenIt) {
  TempDirectory other;
  const std::string bin = ProgramDirectory() + SystemSeparator();
  const std::string tool = other.PathOf(ToolFileName());
  fs::copy_file(bin + ToolFileName(), tool);
  fs::copy_file(bin + ModuleFileName("kavri_storage"),
                other.PathOf(ModuleFileName("kavri_storage")));
  MakeDirectory(other.PathOf("Config/Users"));
  const bool root = geteuid() == 0;
  const struct {
    const char* name;
    std::function<void()> make;
    const char* refusal;  // "" when it is started
  } kCases[] = {
      {"yours, written by you alone", [&] { chmod(tool.c_str(), 0755); }, ""},
      {"writable by the group", [&] { chmod(tool.c_str(), 0775); }, "others may change it"},
      {"in a directory anyone may write in",
       [&] {
         chmod(tool.c_str(), 0755);
         chmod(other.Path().c_str(), 0777);
       },
       "others may change it"},
      {"another user's",
       [&] {
         chmod(other.Path().c_str(), 0755);
         if (root) {
           ASSERT_EQ(0, chown(tool.c_str(), kNobody, kNobody));
         }
       },
       root ? "not to root" : ""},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.name);
    testCase.make();
    ProgramRun run = Tool({"--installation", other.Path(), "accounts"});
    if (testCase.refusal[0] == '\0') {
      EXPECT_EQ(0, run.exitCode) << run.err;
      EXPECT_TRUE(Contains(run.out, "installation: " + other.Path())) << run.out;
    } else {
      EXPECT_EQ(2, run.exitCode);
      EXPECT_TRUE(Contains(run.err, "not starting")) << run.err;
      EXPECT_TRUE(Contains(run.err, testCase.refusal)) << run.err;
      EXPECT_FALSE(Contains(run.out, "installation: " + other.Path())) << run.out;
    }
  }
}
#endif

// The writers of Info.ini take turns under a lock of their own; what an
// interrupted one left is theirs until the lock is had, and repair waits for
// it as they do.
TEST_F(ToolTruthTest, RepairRemovesALeftoverOnlyUnderItsWritersLock) {
  ASSERT_EQ(0, Tool({"proxy", "set", "--host", "proxy.test"}).exitCode);
  const std::string leftover = ReplacementPathFor("Config/Info.ini");
  WriteFileBytes(leftover, "a write in progress");
  {
#ifdef _WIN32
    char full[MAX_PATH];
    ASSERT_TRUE(platform::win32::GetFullPath(InfoFile().c_str(), full).IsOk());
    HANDLE held = nullptr;
    platform::Status status;
    ASSERT_EQ(platform::LockResult::kLocked,
              platform::win32::LockPath("ini", full, &held, &status));
#else
    const int held = open(install_.PathOf("Config").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(0, flock(held, LOCK_EX));
#endif
    ProgramRun waited = Tool({"repair"});
    EXPECT_EQ(1, waited.exitCode);
    EXPECT_TRUE(Contains(waited.out, "not mended: " + leftover)) << waited.out;
    EXPECT_TRUE(FileExists(leftover));
#ifdef _WIN32
    platform::win32::UnlockPath(held);
#else
    close(held);
#endif
  }
  ProgramRun repaired = Tool({"repair"});
  EXPECT_EQ(0, repaired.exitCode) << repaired.out << repaired.err;
  EXPECT_FALSE(FileExists(leftover));
}

#ifdef _WIN32
TEST_F(ToolTruthTest, APathTheCodePageCannotSpellIsNamedAsTheReason) {
  // A CJK character, which no single-byte ANSI code page has.
  const std::string directory = install_.Path() + "\\install-\xE6\xBC\xA2";
  const fs::path wide = fs::u8path(directory);
  fs::create_directories(wide / "Config" / "Users");
  const std::string bin = ProgramDirectory() + SystemSeparator();
  fs::copy_file(bin + ToolFileName(), wide / ToolFileName());
  fs::copy_file(bin + ModuleFileName("kavri_storage"), wide / ModuleFileName("kavri_storage"));
  ProgramRun run = RunProgram(directory + "\\" + ToolFileName(), {"accounts"}, "", scratch_.Path());
  EXPECT_EQ(2, run.exitCode);
  EXPECT_TRUE(Contains(run.err, "cannot spell")) << run.err;
  EXPECT_FALSE(Contains(run.err, "no Config directory")) << run.err;
}
#endif

}  // namespace
}  // namespace test
}  // namespace kavri

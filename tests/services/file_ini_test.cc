// Record file access and single INI values below a host directory of the
// test's own.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "kavri/exports.h"
#include "runtime/registry_file_path.h"
#include "services/support_host.h"
#include "support/child_process.h"
#include "support/debug_capture.h"
#include "support/host_executable_seam.h"
#include "support/test_files.h"

namespace kavri {
namespace {

// Relative names such as "Config\Info.ini" are resolved below the temporary host directory.
// support_ is constructed before SetUp names that directory, so the resolving must happen at each
// call and not once in the constructor. TearDown sets the shared executable name back for the
// tests that follow.
class FileIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SetHostExecutableFileName(host_.PathOf("host.exe"));
    test::MakeDirectory(host_.PathOf("Config"));
  }
  void TearDown() override { test::SetHostExecutableFileName("C:\\Host\\host.exe"); }

  std::string Read(const char* relative) { return test::ReadFileBytes(host_.PathOf(relative)); }

  test::TempDirectory host_;
  test::SupportHost support_;
};

TEST_F(FileIniTest, DataFileIsCreatedEmptyAndOpenedByOneHandleAtATime) {
  // Starts with a value other than the expected one, so kNone below proves that a successful open
  // sets it.
  platform::OpenFailure why = platform::OpenFailure::kOther;
  platform::Status status;
  platform::File file = support_.OpenDataFile("Config\\Account.cfg", &status, &why);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(platform::OpenFailure::kNone, why);
  EXPECT_TRUE(test::FileExists(host_.PathOf("Config/Account.cfg")));

  EXPECT_FALSE(support_.OpenDataFile("Config\\Account.cfg", &status, &why).IsOpen());
  EXPECT_EQ(platform::OpenFailure::kHeldElsewhere, why);
  // The second open above failed within this process; the child tries the same file from another
  // one while the handle here is still open. It gets the full path, since the host directory set
  // here is state of this process.
  test::ChildProcess child("FileIniChild.OpenIsRefused", host_.PathOf("Config/Account.cfg"));
  EXPECT_EQ(0, child.Wait()) << "another process opened the file";

  char byte = 0;
  // Starts at 1 so that the 0 expected below must have been written by the read, which reports the
  // end of the file as success.
  uint32_t read = 1;
  // Empty: the end of the file at once.
  EXPECT_TRUE(platform::ReadFileAt(file.Handle(), 0, &byte, 1, &read).IsOk());
  EXPECT_EQ(0u, read);
  EXPECT_TRUE(file.Close().IsOk());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(file.Close().IsOk());  // nothing left to close

  {
    // A file let go is closed: the next open has it.
    platform::File moved = support_.OpenDataFile("Config\\Account.cfg", &status, &why);
    EXPECT_TRUE(moved.IsOpen());
    // The move hands the handle over, so the end of this block must not close it: moved is empty
    // by then.
    file = std::move(moved);
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_TRUE(file.IsOpen());
  }
  // Assigning an empty File closes the handle held so far. If it stayed open, the next open would
  // fail with kHeldElsewhere.
  file = platform::File();
  EXPECT_TRUE(support_.OpenDataFile("Config\\Account.cfg", &status, &why).IsOpen());

  EXPECT_FALSE(support_.OpenDataFile("NoDir\\Account.cfg", &status, &why).IsOpen());
  EXPECT_EQ(platform::OpenFailure::kMissingDirectory, why);
  // The 303 characters are too long to be resolved, which is reported as kOther and so kept apart
  // from a missing directory.
  std::string tooLong = "C:\\" + std::string(300, 'x');
  EXPECT_FALSE(support_.OpenDataFile(tooLong.c_str(), &status, &why).IsOpen());
  EXPECT_EQ(platform::OpenFailure::kOther, why);
}

// Runs only as the child of the test above.
TEST(FileIniChild, OpenIsRefused) {
  // The instructions are the path that the parent passed along. In an ordinary run of the test
  // program they are empty, and the test skips itself.
  std::string path = test::ChildInstructions();
  if (path.empty()) GTEST_SKIP() << "runs as a child process only";
  platform::OpenFailure why = platform::OpenFailure::kNone;
  platform::Status status;
  EXPECT_FALSE(platform::OpenExclusive(path.c_str(), &status, &why).IsOpen());
  EXPECT_EQ(platform::OpenFailure::kHeldElsewhere, why);
}

TEST_F(FileIniTest, EnsureDirectoryCreatesOnlyTheLastLevel) {
  // Config exists but Users does not, so two levels would be needed. The call answers 0 and leaves
  // no part of the path behind.
  EXPECT_EQ(0, support_.EnsureDirectory("Config\\Users\\12345"));
  EXPECT_FALSE(test::FileExists(host_.PathOf("Config/Users")));
  test::MakeDirectory(host_.PathOf("Config/Users"));
  EXPECT_EQ(1, support_.EnsureDirectory("Config\\Users\\12345"));
  EXPECT_TRUE(test::FileExists(host_.PathOf("Config/Users/12345")));
  // A directory that is already there counts as success, so callers may repeat the call.
  EXPECT_EQ(1, support_.EnsureDirectory("Config\\Users\\12345"));
  test::WriteFileBytes(host_.PathOf("Config/plain"), "");
  // An existing plain file answers 1 as well, so a 1 means that the name exists, not that it is a
  // directory.
  EXPECT_EQ(1, support_.EnsureDirectory("Config\\plain"));
  EXPECT_EQ(1, support_.PathExists("Config\\plain"));
  EXPECT_EQ(0, support_.PathExists("Config\\missing"));
  EXPECT_EQ(0, support_.PathExists(nullptr));
}

TEST_F(FileIniTest, NumbersReadBackAndMissingKeysLeaveTheOutput) {
  EXPECT_EQ(1, support_.WriteIniInt("Config\\Info.ini", "Public", "Negative", -5));
  EXPECT_EQ(1, support_.WriteIniUInt("Config\\Info.ini", "Public", "Max", 4294967295u));
  EXPECT_EQ(1, support_.WriteIniInt("Config\\Info.ini", "Public", "One", 1));
  std::string text = Read("Config/Info.ini");
  EXPECT_NE(std::string::npos, text.find("Negative=-5"));
  EXPECT_NE(std::string::npos, text.find("Max=4294967295"));

  // 77 is a mark that no key holds. A missing key, section or file answers 1 and leaves the
  // variable alone, so a caller gets its default by setting it before the call.
  int32_t value = 77;
  EXPECT_EQ(1, support_.ReadIniInt("Config\\Info.ini", "Public", "Missing", &value));
  EXPECT_EQ(77, value);
  EXPECT_EQ(1, support_.ReadIniInt("Config\\Info.ini", "NoSection", "One", &value));
  EXPECT_EQ(77, value);
  EXPECT_EQ(1, support_.ReadIniInt("Config\\NoFile.ini", "Public", "One", &value));
  EXPECT_EQ(77, value);
  EXPECT_EQ(1, support_.ReadIniInt("Config\\Info.ini", "Public", "One", &value));
  EXPECT_EQ(1, value);
  uint32_t unsignedValue = 0;
  // The type of the output is taken from the pointer. 4294967295 is too large for int32_t but
  // comes back whole as uint32_t, and -5 read the same way wraps to 4294967291.
  EXPECT_EQ(1, support_.ReadIniInt("Config\\Info.ini", "Public", "Max", &unsignedValue));
  EXPECT_EQ(0xFFFFFFFFu, unsignedValue);
  EXPECT_EQ(1, support_.ReadIniInt("Config\\Info.ini", "Public", "Negative", &unsignedValue));
  EXPECT_EQ(static_cast<uint32_t>(-5), unsignedValue);
  // A null output is accepted. The type has to be spelled out because nullptr gives the template
  // nothing to deduce it from.
  EXPECT_EQ(1, support_.ReadIniInt<int32_t>("Config\\Info.ini", "Public", "One", nullptr));
}

TEST_F(FileIniTest, StringsAreCutToTheBufferAndMissingGivesEmpty) {
  test::WriteFileBytes(host_.PathOf("Config/Info.ini"), "[S]\r\nk=abcdef\r\nempty=\r\n");
  char buffer[16] = "untouched";
  // A size of 4 leaves room for three characters and the terminator. A cut text still answers 1.
  EXPECT_EQ(1, support_.ReadIniString("Config\\Info.ini", "S", "k", buffer, 4));
  EXPECT_STREQ("abc", buffer);
  // A missing key and an empty value both leave the empty text, and 0: no
  // text was read.
  EXPECT_EQ(0, support_.ReadIniString("Config\\Info.ini", "S", "missing", buffer, 16));
  EXPECT_STREQ("", buffer);
  strcpy(buffer, "untouched");
  EXPECT_EQ(0, support_.ReadIniString("Config\\Info.ini", "S", "empty", buffer, 16));
  EXPECT_STREQ("", buffer);
  strcpy(buffer, "untouched");
  // With no room in the buffer, or a null file or section name, the call answers 0 before it
  // touches the buffer. That differs from a missing key, which empties it.
  EXPECT_EQ(0, support_.ReadIniString("Config\\Info.ini", "S", "k", buffer, 0));
  EXPECT_EQ(0, support_.ReadIniString(nullptr, "S", "k", buffer, 16));
  EXPECT_EQ(0, support_.ReadIniString("Config\\Info.ini", nullptr, "k", buffer, 16));
  EXPECT_STREQ("untouched", buffer);
}

TEST_F(FileIniTest, AWriteThatCannotBeDoneAnswers0) {
  EXPECT_EQ(0, support_.WriteIniString("NoDir\\Info.ini", "S", "k", "v"));
  EXPECT_EQ(0, support_.WriteIniInt("NoDir\\Info.ini", "S", "k", 1));
  // The failed writes must not have created the missing directory on the way.
  EXPECT_FALSE(test::FileExists(host_.PathOf("NoDir")));
}

// A line break in the section's name, a key or a value would add a line,
// and with it a key or a section: every write refuses it, and the file
// stays as it was.
TEST_F(FileIniTest, ALineBreakAnywhereIsRefusedAndTheFileKeepsItsBytes) {
  ASSERT_EQ(1, support_.WriteIniString("Config\\Info.ini", "S", "k", "old"));
  const std::string before = Read("Config/Info.ini");
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } kCases[] = {
      {"S", "k", "new\r\n[Evil]\r\nx=1"},
      {"S", "k", "a\nb"},
      {"S", "k", "a\rb"},
      {"S", "k\r\n[Evil]", "v"},
      {"S", "\nk", "v"},
      {"S]\r\n[T", "k", "v"},
      {"S\n", "k", "v"},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(std::string(testCase.section) + "|" + testCase.key + "|" + testCase.value);
    // Both ways of writing, the single value and the list of changes, have to refuse the same
    // rows.
    EXPECT_EQ(0, support_.WriteIniString("Config\\Info.ini", testCase.section, testCase.key,
                                         testCase.value));
    const platform::ProfileChange change = {testCase.key, testCase.value, nullptr, nullptr};
    EXPECT_EQ(0, support_.WriteIniValues("Config\\Info.ini", testCase.section, &change, 1));
    // Compared after each row, and byte for byte, so a write that changes the file and still
    // answers 0 is noticed.
    EXPECT_EQ(before, Read("Config/Info.ini"));
  }
  char buffer[16];
  EXPECT_EQ(1, support_.ReadIniString("Config\\Info.ini", "S", "k", buffer, sizeof buffer));
  EXPECT_STREQ("old", buffer);

  // Of several changes, the one refused keeps its key's value and the others
  // are made; the write answers 0.
  const platform::ProfileChange changes[] = {
      {"a", "new", nullptr, nullptr},
      {"k", "evil\r\n[x]", nullptr, nullptr},
      {"b\n", "w", nullptr, nullptr},
  };
  // A 0 here means that at least one change was refused, not that the file is unchanged: a is
  // added behind k, k keeps "old", and the key with the line break is left out.
  EXPECT_EQ(0, support_.WriteIniValues("Config\\Info.ini", "S", changes, 3));
  EXPECT_EQ("[S]\r\nk=old\r\na=new\r\n", Read("Config/Info.ini"));
}

TEST_F(FileIniTest, NamesThatCannotBeResolvedReadAndWriteNothing) {
  std::string tooLong = "C:\\" + std::string(300, 'x');
  const char* name = tooLong.c_str();
  int32_t value = 5;
  char buffer[8] = "keep";
  // A name that cannot be resolved answers 0, while a file that is merely missing answers 1. The
  // output keeps its value in both cases.
  EXPECT_EQ(0, support_.ReadIniInt(name, "S", "k", &value));
  EXPECT_EQ(5, value);
  // The buffer keeps its text too, unlike after a missing key, which would leave it empty.
  EXPECT_EQ(0, support_.ReadIniString(name, "S", "k", buffer, sizeof buffer));
  EXPECT_STREQ("keep", buffer);
  EXPECT_EQ(0, support_.WriteIniInt(name, "S", "k", 1));
  EXPECT_EQ(0, support_.WriteIniUInt(name, "S", "k", 1));
  EXPECT_EQ(0, support_.WriteIniString(name, "S", "k", "v"));
  EXPECT_EQ(0, support_.WriteIniString(nullptr, "S", "k", "v"));
  EXPECT_EQ(0, support_.PathExists(name));
  EXPECT_EQ(0, support_.EnsureDirectory(name));
}

}  // namespace
}  // namespace kavri

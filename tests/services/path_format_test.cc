// Path resolution and checked formatting, with a host executable of the
// test's choosing.
#include <gtest/gtest.h>

#include <string>

#include "kavri/exports.h"
#include "runtime/debug_out.h"
#include "runtime/registry_file_path.h"
#include "services/support_host.h"
#include "support/debug_capture.h"
#include "support/host_executable_seam.h"
#include "support/test_files.h"

namespace kavri {
namespace {

// Every test runs with error lines switched on and host D:\Apps\Host.exe.
class PathFormatTest : public ::testing::Test {
 protected:
  // The logger inside the host is constructed together with it, so the ini file and its registered
  // path must exist before host_ is made. That is why host_ is a pointer filled here and not a
  // plain member.
  void SetUp() override {
    std::string path = directory_.PathOf("kavri.ini");
    test::WriteFileBytes(path, "[LogDefault]\r\nOutputDebugString=V\r\n");
    SetDLLRegistry(path.c_str());
    test::SetHostExecutableFileName("D:\\Apps\\Host.exe");
    host_.reset(new test::SupportHost);
  }
  // Both settings are made through free functions and outlive the fixture, so they are put back
  // for the tests that run next in this process.
  void TearDown() override {
    test::SetHostExecutableFileName("C:\\Host\\host.exe");
    StoreRegistryFilePath("");
  }

  test::TempDirectory directory_;
  std::unique_ptr<test::SupportHost> host_;
};

TEST_F(PathFormatTest, NamesResolveAgainstTheHostDirectoryUnlessAbsolute) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
    {"Config\\Info.ini", "D:\\Apps\\Config\\Info.ini"},
    {"C:\\Data\\x.ini", "C:\\Data\\x.ini"},
    {"odd:name", "odd:name"},
    {"\\lead", "D:\\Apps\\\\lead"},
    {"", "D:\\Apps\\"},
    {"a/b", "D:\\Apps\\a/b"},
    {"..\\up", "D:\\Apps\\..\\up"},
#if !defined(_WIN32)
    {"/etc/kavri.ini", "/etc/kavri.ini"},
#endif
  };
  for (const Case& c : cases) {
    // Filled afresh for each case, so the result of an earlier case cannot pass for this one.
    char buffer[260] = "untouched";
    test::DebugCapture capture;
    EXPECT_EQ(1, host_->ResolvePath(c.name, buffer, sizeof buffer)) << c.name;
    EXPECT_STREQ(c.expected, buffer) << c.name;
    EXPECT_EQ("", capture.Text());
  }
  char buffer[260] = "untouched";
  test::DebugCapture capture;
  // A null name, and a buffer with room for the terminator alone, are refused without a write and
  // without an error line. A host path that is merely too long is treated differently: it empties
  // the buffer and is reported.
  EXPECT_EQ(0, host_->ResolvePath(nullptr, buffer, sizeof buffer));
  EXPECT_STREQ("untouched", buffer);
  EXPECT_EQ(0, host_->MakeHostPath("x", buffer, 1));
  EXPECT_STREQ("untouched", buffer);
  EXPECT_EQ("", capture.Text());
}

// The buffer holds 259 characters and the terminator, so 260 is the first length that fails.
TEST_F(PathFormatTest, AbsoluteNameThatDoesNotFitIsRefusedWithTwoLines) {
  std::string name = "C:\\" + std::string(257, 'n');  // 260 characters
  char buffer[260] = "untouched";
  test::DebugCapture capture;
  EXPECT_EQ(0, host_->ResolvePath(name.c_str(), buffer, sizeof buffer));
  EXPECT_STREQ("untouched", buffer);
  // The line prints the address of the caller's own string, so name must not be changed between
  // the call and this comparison.
  EXPECT_EQ("Error_NoPrefix StringCheck Fail: Pointer:" +
                std::string(FormatPointer(name.c_str(), true).text) + " Len:260(260)\n\n" +
                "Error_NoPrefix " + name + "\n",
            capture.Text());
}

TEST_F(PathFormatTest, SmartStringFormatFitsOrCutsAndReports) {
  struct Case {
    int32_t size;
    int32_t allowTruncation;
    const char* text;
    int32_t result;
    const char* stored;
    bool reported;
  };
  // The size counts the terminator: 10 holds nine characters, so the tenth of 1234567890 is lost.
  // The cut text is stored either way; allowTruncation decides whether that is a silent success or
  // a reported failure. With size 1 only the terminator fits, and "x" is stored as an empty
  // string.
  const Case cases[] = {
      {10, 0, "123456789", 1, "123456789", false},
      {10, 0, "1234567890", 0, "123456789", true},
      {10, 1, "1234567890", 1, "123456789", false},
      {1, 0, "", 1, "", false},
      {1, 0, "x", 0, "", true},
  };
  for (const Case& c : cases) {
    char buffer[16];
    test::DebugCapture capture;
    EXPECT_EQ(c.result, host_->SmartStringFormat(buffer, c.size, c.allowTruncation, "%s", c.text));
    EXPECT_STREQ(c.stored, buffer);
    EXPECT_EQ(
        c.reported
            ? "Error_NoPrefix SmartStringFormat Overflow! Result:" + std::string(c.stored) + "\n"
            : "",
        capture.Text());
  }
  char buffer[4] = "abc";
  test::DebugCapture capture;
  // Unlike an overflow, a null buffer, a size of 0 or a null format is refused with no write and
  // no line.
  EXPECT_EQ(0, host_->SmartStringFormat(nullptr, 4, 0, "x"));
  EXPECT_EQ(0, host_->SmartStringFormat(buffer, 0, 0, "x"));
  EXPECT_EQ(0, host_->SmartStringFormat(buffer, 4, 0, nullptr));
  EXPECT_STREQ("abc", buffer);
  EXPECT_EQ("", capture.Text());
}

TEST_F(PathFormatTest, StringCheckPassesSizeMinusOneAndFailsSize) {
  test::DebugCapture capture;
  EXPECT_EQ(1, host_->StringCheck("abcd", 5));
  EXPECT_EQ("", capture.Text());
  // The text itself is printed as it is; the first line ends with two
  // newlines, its own and the line's.
  const char source[] = "%s%n";
  EXPECT_EQ(0, host_->StringCheck(source, 4));
  EXPECT_EQ(
      "Error_NoPrefix StringCheck Fail: Pointer:" + std::string(FormatPointer(source, true).text) +
          " Len:4(4)\n\n" + "Error_NoPrefix %s%n\n",
      capture.Text());
}

TEST_F(PathFormatTest, JoinPathPutsExactlyOneBackslashBetween) {
  struct Case {
    const char* directory;
    const char* expected;
  };
  // Only a backslash at the end counts as a separator already in place; a forward slash is kept
  // and gets a backslash after it.
  const Case cases[] = {
      {"D:\\Apps\\Config", "D:\\Apps\\Config\\Config.ini"},
      {"D:\\Apps\\Config\\", "D:\\Apps\\Config\\Config.ini"},
      {"D:/Apps/Config/", "D:/Apps/Config/\\Config.ini"},
  };
  for (const Case& c : cases) {
    char buffer[260];
    EXPECT_EQ(1, host_->JoinPath(c.directory, "Config.ini", buffer, sizeof buffer));
    EXPECT_STREQ(c.expected, buffer);
  }
  char buffer[8] = "keep";
  // The size is not the reason for these refusals, since "d\x" would fit the eight bytes; the null
  // or empty argument is.
  EXPECT_EQ(0, host_->JoinPath(nullptr, "x", buffer, sizeof buffer));
  EXPECT_EQ(0, host_->JoinPath("d", nullptr, buffer, sizeof buffer));
  EXPECT_EQ(0, host_->JoinPath("", "x", buffer, sizeof buffer));
  EXPECT_STREQ("keep", buffer);
}

TEST_F(PathFormatTest, UserDirectoryWritesTheAccountNumberUnsigned) {
  char buffer[260];
  EXPECT_EQ(1, host_->GetUserDirectory(12345, buffer, sizeof buffer));
  EXPECT_STREQ("D:\\Apps\\Config\\Users\\12345", buffer);
  // Number 0 gets a path too: the lower limit for listed accounts is not applied here.
  EXPECT_EQ(1, host_->GetUserDirectory(0, buffer, sizeof buffer));
  EXPECT_STREQ("D:\\Apps\\Config\\Users\\0", buffer);
  // With a signed conversion this number would come out as -1.
  EXPECT_EQ(1, host_->GetUserDirectory(4294967295u, buffer, sizeof buffer));
  EXPECT_STREQ("D:\\Apps\\Config\\Users\\4294967295", buffer);
}

// A path that does not fit its buffer is refused, never cut: a cut path
// names another file (below a host directory of 250 characters a save wrote
// Config\I, Config\U and Config\A).
TEST_F(PathFormatTest, HostPathsThatDoNotFitAreRefusedAndReported) {
  // The limit is 259 characters: 240 + 19 fits and 241 + 19 does not, 235 + 24 fits and 236 + 24
  // does not. From 251 on, the 9 characters of "\Host.exe" bring the executable's own path to 260.
  const struct {
    size_t directoryLength;
    bool accountFileFits;
    bool userDirectoryFits;
  } kCases[] = {
      // "\Config\Account.cfg" is 19 characters, "\Config\Users\4294967295" 24.
      {200, true, true},
      {235, true, true},
      {236, true, false},
      {240, true, false},
      {241, false, false},
      // The executable's name itself does not fit.
      {251, false, false},
      {300, false, false},
  };
  for (const auto& testCase : kCases) {
    std::string directory = "D:\\" + std::string(testCase.directoryLength - 3, 'd');
    SCOPED_TRACE(directory.size());
    // host_ is still the object made in SetUp; the new name counts because the directory is looked
    // up again on each call.
    test::SetHostExecutableFileName(directory + "\\Host.exe");
    test::DebugCapture capture;
    char buffer[260] = "untouched";
    const std::string account = directory + "\\Config\\Account.cfg";
    EXPECT_EQ(testCase.accountFileFits ? 1 : 0,
              host_->ResolvePath("Config\\Account.cfg", buffer, sizeof buffer));
    EXPECT_EQ(testCase.accountFileFits ? account : "", buffer);
    const std::string user = directory + "\\Config\\Users\\4294967295";
    // For lengths 236 and 240 the buffer now holds the account path, so the empty string expected
    // below must come from this call.
    EXPECT_EQ(testCase.userDirectoryFits ? 1 : 0,
              host_->GetUserDirectory(4294967295u, buffer, sizeof buffer));
    EXPECT_EQ(testCase.userDirectoryFits ? user : "", buffer);
    // One capture covers both calls. The user directory is the longer path and fails whenever the
    // account file does, so its flag alone tells whether an error line is due.
    EXPECT_EQ(!testCase.userDirectoryFits,
              capture.Text().find("Error_NoPrefix ") != std::string::npos);
  }
}

TEST_F(PathFormatTest, AnExecutablePathThatDoesNotFitGivesNoHostDirectory) {
  // 260 characters: the platform gives no name rather than a cut one, whose
  // directory would be an ancestor of the host's.
  test::SetHostExecutableFileName("D:\\" + std::string(248, 'd') + "\\Host.exe");
  EXPECT_FALSE(host_->GetHostDirectory().found);
  test::DebugCapture capture;
  char buffer[260] = "untouched";
  EXPECT_EQ(0, host_->ResolvePath("Config\\Info.ini", buffer, sizeof buffer));
  EXPECT_STREQ("", buffer);
  EXPECT_NE(std::string::npos, capture.Text().find("Error_NoPrefix GetHostDirectory Fail!"));
  // An absolute name needs no host directory, so it still resolves.
  EXPECT_EQ(1, host_->ResolvePath("C:\\Data\\x.ini", buffer, sizeof buffer));
}

}  // namespace
}  // namespace kavri

// The logger's settings, checked by the lines that do and do not arrive.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "kavri/exports.h"
#include "runtime/registry_file_path.h"
#include "services/support_host.h"
#include "support/debug_capture.h"
#include "support/test_files.h"

namespace kavri {
namespace {

// Triggers one overflow report ("SmartStringFormat Overflow! Result:" and the
// cut text) and returns what reached the debugger output.
std::string OverflowReport(test::SupportHost& host) {
  // Four bytes hold "abc" and the terminator, so "abcdef" is cut and the overflow is reported. The
  // call answers 0 in that case.
  char buffer[4];
  test::DebugCapture capture;
  EXPECT_EQ(0, host.SmartStringFormat(buffer, sizeof buffer, 0, "%s", "abcdef"));
  return capture.Text();
}

// One row: the registry file's text, the four switches expected from it as 0 or 1, the prefix, and
// the line that the overflow report should send.
struct SettingsCase {
  const char* name;
  const char* registryText;  // null: no registry file at all
  int32_t debugV, debugT, debugE, fileV;
  const char* prefix;
  const char* expectedLine;  // "" when nothing is emitted
};

class ComponentLoggerTest : public ::testing::TestWithParam<SettingsCase> {
 protected:
  // The stored path belongs to the whole program and points into a directory that is deleted with
  // the fixture, so it is cleared here.
  void TearDown() override { StoreRegistryFilePath(""); }
  test::TempDirectory directory_;
};

TEST_P(ComponentLoggerTest, SettingsDecideWhatIsEmitted) {
  const SettingsCase& c = GetParam();
  // The row without a registry file needs an empty path, whatever ran before.
  StoreRegistryFilePath("");
  if (c.registryText != nullptr) {
    std::string path = directory_.PathOf("kavri.ini");
    test::WriteFileBytes(path, c.registryText);
    SetDLLRegistry(path.c_str());
  }
  // The host is made after the path is stored, because its logger takes the settings when it is
  // constructed; a path stored later would not reach it.
  test::SupportHost host;
  const ComponentLogger::Settings& settings = host.Logger().GetSettings();
  EXPECT_EQ(c.debugV, settings.DebugV);
  EXPECT_EQ(c.debugT, settings.DebugT);
  EXPECT_EQ(c.debugE, settings.DebugE);
  EXPECT_EQ(c.fileV, settings.FileV);
  EXPECT_STREQ(c.prefix, settings.Prefix);
  EXPECT_EQ(c.expectedLine, OverflowReport(host));
}

const char kNoPrefixLine[] = "Error_NoPrefix SmartStringFormat Overflow! Result:abc\n";

// Section [4] goes before [LogDefault], even when its value is empty. The letters are
// case-sensitive and may stand among others, but count only within the first fifteen characters:
// in "abcdefghijklmnoV" the V is the sixteenth. In these rows the line arrives exactly when DebugV
// is 1; WriteToLogFile sets FileV and sends nothing here. A prefix with percent signs comes out as
// it is, so it must be handled as text and not as part of a format.
INSTANTIATE_TEST_SUITE_P(
    Settings, ComponentLoggerTest,
    ::testing::Values(
        SettingsCase{"NoRegistryFile", nullptr, 0, 0, 0, 0, "NoPrefix", ""},
        SettingsCase{"NoSections", "[Other]\r\nOutputDebugString=V\r\n", 0, 0, 0, 0, "NoPrefix",
                     ""},
        SettingsCase{"DefaultSectionAlone", "[LogDefault]\r\nOutputDebugString=V\r\n", 1, 0, 0, 0,
                     "NoPrefix", kNoPrefixLine},
        SettingsCase{"PresentButEmptyInComponentSection",
                     "[LogDefault]\r\nOutputDebugString=V\r\n[4]\r\nOutputDebugString=\r\n", 0, 0,
                     0, 0, "NoPrefix", ""},
        SettingsCase{"LowerCaseLetter", "[4]\r\nOutputDebugString=v\r\n", 0, 0, 0, 0, "NoPrefix",
                     ""},
        SettingsCase{"AllThreeLetters", "[4]\r\nOutputDebugString=ETV\r\n", 1, 1, 1, 0, "NoPrefix",
                     kNoPrefixLine},
        SettingsCase{"ComponentSectionOverridesDefault",
                     "[LogDefault]\r\nOutputDebugString=E\r\n[4]\r\nOutputDebugString=xVx\r\n", 1,
                     0, 0, 0, "NoPrefix", kNoPrefixLine},
        SettingsCase{"LogFileAloneEmitsNothing", "[LogDefault]\r\nWriteToLogFile=V\r\n", 0, 0, 0, 1,
                     "NoPrefix", ""},
        SettingsCase{"LetterAfterTheFifteenthCharacterDoesNotCount",
                     "[4]\r\nOutputDebugString=abcdefghijklmnoV\r\n", 0, 0, 0, 0, "NoPrefix", ""},
        SettingsCase{"Prefix", "[4]\r\nOutputDebugString=V\r\nLogPrefix=Store\r\n", 1, 0, 0, 0,
                     "Store", "Error_Store SmartStringFormat Overflow! Result:abc\n"},
        SettingsCase{"PrefixWithPercentSignsIsPrinted",
                     "[4]\r\nOutputDebugString=V\r\nLogPrefix=%s%d%n\r\n", 1, 0, 0, 0, "%s%d%n",
                     "Error_%s%d%n SmartStringFormat Overflow! Result:abc\n"},
        SettingsCase{"PrefixCutTo63Characters",
                     "[4]\r\nOutputDebugString=V\r\nLogPrefix="
                     "0123456789012345678901234567890123456789012345678901234567890123456789\r\n",
                     1, 0, 0, 0, "012345678901234567890123456789012345678901234567890123456789012",
                     "Error_012345678901234567890123456789012345678901234567890123456789012 "
                     "SmartStringFormat Overflow! Result:abc\n"}),
    [](const ::testing::TestParamInfo<SettingsCase>& row) { return row.param.name; });

// FormatLine with the arguments of a format, as LogError calls it.
__attribute__((format(printf, 4, 5))) char* FormatLine(ComponentLogger& logger, char* buffer,
                                                       int32_t size, const char* format, ...) {
  // The result is kept in a variable because va_end has to run before the function returns.
  va_list arguments;
  va_start(arguments, format);
  char* line = logger.FormatLine(buffer, size, "Error", format, arguments);
  va_end(arguments);
  return line;
}

TEST(ComponentLoggerLineTest, FormatLineStampsTheLineAndReturnsTheTextBehindTheTimestamp) {
  StoreRegistryFilePath("");
  test::SupportHost host;
  char line[1024];
  auto format = [&](char* buffer, int32_t size, const char* message) {
    return FormatLine(host.Logger(), buffer, size, "%s", message);
  };
  char* text = format(line, sizeof line, "hello");
  // The timestamp takes 24 characters: 10 for the date, a space, 12 for the time with
  // milliseconds, and another space. The returned pointer skips them inside the same buffer.
  EXPECT_EQ(line + 24, text);
  EXPECT_TRUE(std::regex_match(
      std::string(line),
      std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d\\d\\d Error_NoPrefix hello\n")))
      << line;

  // A cut line loses its newline; when nothing is left behind the timestamp
  // the whole buffer is returned.
  char small[30];
  // Thirty bytes hold 29 characters and the terminator: 24 for the timestamp, which leaves 5 for
  // "Error".
  text = format(small, sizeof small, "hello");
  EXPECT_EQ(small + 24, text);
  EXPECT_STREQ("Error", text);
  char tiny[25];
  // Twenty-five bytes hold just the timestamp. The result is then the start of the buffer, not a
  // pointer to an empty text behind it.
  EXPECT_EQ(tiny, format(tiny, sizeof tiny, "hello"));
  EXPECT_EQ(24u, strlen(tiny));
}

TEST(ComponentLoggerLineTest, LongMessagesAreCutTo1023CharactersWithTheTimestamp) {
  test::TempDirectory directory;
  std::string path = directory.PathOf("kavri.ini");
  test::WriteFileBytes(path, "[LogDefault]\nOutputDebugString=V\n");
  SetDLLRegistry(path.c_str());
  test::SupportHost host;
  // Clearing the path after the host is made does not silence the logger, which has its settings
  // already, and leaves nothing stored for later tests.
  StoreRegistryFilePath("");
  std::string longText(2000, 'x');
  test::DebugCapture capture;
  host.Logger().LogError("%s", longText.c_str());
  std::string expected = "Error_NoPrefix " + longText;
  // The limit of 1023 counts the timestamp, though the debugger output does not carry it: 999
  // characters arrive, 15 of them "Error_NoPrefix " and 984 from the text. The newline is cut off
  // too.
  EXPECT_EQ(expected.substr(0, 1023 - 24), capture.Text());
}

}  // namespace
}  // namespace kavri

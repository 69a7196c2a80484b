// The profile (INI) functions of the platform layer, against one table of
// cases. On Windows builds they are the Win32 functions (here under Wine), on
// POSIX the module's own reader and writer: both must pass the same table.
// A row carries Wine's answer too where Wine's differs: where Wine is known to
// answer otherwise than Windows (the POSIX layer gives Windows's answer),
// and where Wine rewrites the whole file on a write.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/test_files.h"

#ifndef _WIN32
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/system_calls.h"
#endif

namespace kavri {
namespace {

#ifdef _WIN32
// Settled when compiling, not by asking the running system: a _WIN32 build expects the `wine`
// answer of each row that has one.
constexpr bool kWine = true;
#else
constexpr bool kWine = false;
#endif

using Text = std::optional<std::string>;
// Not the same as an empty string, which stands for a file of 0 bytes: MissingFile and EmptyFile
// are separate rows.
const Text kNoFile = std::nullopt;

// Selects the platform function that the table test calls, and with it the fields of the row that
// count.
enum class Call { kReadString, kReadInt, kWrite };

// One shape for the three calls. A field that the call does not use keeps its default and is not
// compared.
struct Answer {
  std::string text;     // a string read: the text; a write: the file afterwards
  uint32_t number = 0;  // a number read: the number; a write: 1 when written
  bool fileExists = true;
};

// Rows are made by the functions below and then adjusted by chained calls of OnWine and In, which
// return changed copies.
struct ProfileCase {
  std::string what;
  Text before;  // the file's bytes; none: no file
  Call call = Call::kReadString;
  std::string section;
  std::string key;
  Text argument;      // the default of a string read, the value of a write
  int64_t value = 0;  // the buffer size of a string read, the default of a number read
  std::string file = "profile.ini";
  Answer windows;              // Windows's answer, and the POSIX layer's
  std::optional<Answer> wine;  // where Wine answers otherwise

  // TabsAroundTheCallersKeyAreKept, for instance, expects "v" in a _WIN32 build and "d" elsewhere;
  // a row without a `wine` answer expects the same everywhere.
  const Answer& Expected() const { return kWine && wine ? *wine : windows; }

  // Wine's answer, where it differs.
  ProfileCase OnWine(std::string text) const {
    // Starts from the Windows answer and replaces the text alone, so it has to be called on a row
    // whose `windows` is already filled in.
    ProfileCase row = *this;
    row.wine = windows;
    row.wine->text = std::move(text);
    return row;
  }
  ProfileCase OnWine(uint32_t number) const {
    ProfileCase row = *this;
    row.wine = windows;
    row.wine->number = number;
    return row;
  }
  // For writes: success and the bytes afterwards are both given anew, and the file is taken to
  // exist.
  ProfileCase OnWine(bool written, std::string after) const {
    ProfileCase row = *this;
    row.wine = Answer{std::move(after), written ? 1u : 0u, true};
    return row;
  }
  // Puts the profile under another name, such as "nodir\profile.ini", whose directory the test
  // does not make.
  ProfileCase In(std::string name) const {
    ProfileCase row = *this;
    row.file = std::move(name);
    return row;
  }
};

// The expected text is what must stand in the buffer after any cut: "abcdef" with a size of 4 is
// expected as "abc".
ProfileCase ReadString(std::string what, Text before, std::string section, std::string key,
                       Text defaultValue, uint32_t size, std::string expected) {
  ProfileCase row;
  row.what = std::move(what);
  row.before = std::move(before);
  row.call = Call::kReadString;
  row.section = std::move(section);
  row.key = std::move(key);
  row.argument = std::move(defaultValue);
  row.value = size;
  row.windows.text = std::move(expected);
  return row;
}

// The common string read: default "d", a buffer of 64.
ProfileCase Read(std::string what, Text before, std::string section, std::string key,
                 std::string expected) {
  // A row that expects "d" therefore says that nothing was found, while "" says that an empty
  // value was.
  return ReadString(std::move(what), std::move(before), std::move(section), std::move(key), "d", 64,
                    std::move(expected));
}

ProfileCase ReadInt(std::string what, Text before, std::string section, std::string key,
                    int32_t defaultValue, uint32_t expected) {
  ProfileCase row;
  row.what = std::move(what);
  row.before = std::move(before);
  row.call = Call::kReadInt;
  row.section = std::move(section);
  row.key = std::move(key);
  // The row's value is 64 bits wide because it holds either an unsigned size or, as here, a signed
  // default such as -1.
  row.value = defaultValue;
  row.windows.number = expected;
  return row;
}

// The number of the value text in section [s], key n, default 7.
ProfileCase Number(std::string what, std::string valueText, uint32_t expected) {
  // The default of 7 separates two outcomes: "abc" is a value without digits and gives 0, while an
  // empty value counts as none and gives 7.
  return ReadInt(std::move(what), "[s]\r\nn=" + valueText + "\r\n", "s", "n", 7, expected);
}

// `after` is the whole file expected, byte for byte; kNoFile says that the write must not have
// made one.
ProfileCase Write(std::string what, Text before, std::string section, std::string key,
                  std::string value, bool written, Text after) {
  ProfileCase row;
  row.what = std::move(what);
  row.before = std::move(before);
  row.call = Call::kWrite;
  row.section = std::move(section);
  row.key = std::move(key);
  row.argument = std::move(value);
  // An absent `after` turns into fileExists = false, and its empty text is then not compared.
  row.windows = Answer{after.value_or(""), written ? 1u : 0u, after.has_value()};
  return row;
}

std::string Repeat(char c, size_t count) { return std::string(count, c); }

// A std::string, so that + joins it to the literal that follows in a row.
const std::string kBom = "\xEF\xBB\xBF";

// Numbers are kept to their low 32 bits: 99999999999 less 23 times 4294967296 is 1215752191, and
// -5 reads as 4294967291. Where a text holds a NUL, its length is passed along (17 or 14), because
// a string built from the literal alone would end at that NUL. Quotes come off before the cut to
// the buffer, so "abc" in quotes fits a buffer of 4 whole.
std::vector<ProfileCase> Cases() {
  // Far longer than the buffers in use, to show that the end of a long line is not taken for a
  // line of its own: x's followed by "k=v" are a key with a long name, not k, and x's followed by
  // "[t]" do not open a section.
  const std::string longLine = Repeat('x', 100000);
  // Names have to match over their full length: the row that asks for one k fewer, 4999 of them,
  // must get the default.
  const std::string longName = Repeat('k', 5000);
  // Kept under the 32767 characters from which Wine no longer writes the value properly, so that
  // one expected answer serves both.
  const std::string longValue = Repeat('v', 30000);
  // In the write rows an added line takes the line end that the file uses: "[s]\nk=1\n" gains
  // "j=3\n". A new key goes behind the last line of its section that is not blank, so blank lines
  // before the next header stay there. A last line without a line end is ended before something is
  // added behind it, but stays without one when only its value is replaced.
  return {
      // --- names -------------------------------------------------------------
      Read("NamesIgnoreCase", "[Sec]\r\nKey=v\r\n", "sEC", "kEY", "v"),
      Read("BlanksAroundNamesInTheFile", "  [ sec ]  \r\n\t key \t= v\r\n", "sec", "key", "v"),
      Read("BlanksAroundTheCallersNames", "[sec]\r\nkey=v\r\n", "  sec ", " key  ", "v"),
      Read("BlanksInsideANameMatch", "[s]\r\na b=1\r\n", "s", "a b", "1"),
      Read("BlanksInsideANameCount", "[s]\r\na b=1\r\n", "s", "a  b", "d"),
      Read("TabsAroundTheCallersKeyAreKept", "[s]\r\nk=v\r\n", "s", "\tk\t", "d").OnWine("v"),
      Read("TabsAroundTheCallersSectionAreKept", "[s]\r\nk=v\r\n", "\ts", "k", "d").OnWine("v"),
      Read("TextAfterTheHeaderIgnored", "[s] ; c\r\nk=1\r\n", "s", "k", "1"),
      Read("SectionNameEndsAtTheFirstBracket", "[x]y]\r\nk=v\r\n", "x", "k", "v").OnWine("d"),
      Read("SectionNameWithABracket", "[x]y]\r\nk=v\r\n", "x]y", "k", "d").OnWine("v"),
      Read("HeaderWithoutClosingBracket", "[s\r\nk=v\r\n", "s", "k", "v").OnWine("d"),
      Read("KeysBeforeTheFirstSection", "k=v\r\n[s]\r\n", "", "k", "d").OnWine("v"),
      Read("KeyOfTheNextSection", "[s]\r\n[t]\r\nk=v\r\n", "s", "k", "d"),
      Read("FirstOfDuplicateSections", "[s]\r\na=1\r\n[t]\r\n[S]\r\na=2\r\nb=2\r\n", "s", "a", "1"),
      Read("DuplicateSectionNotRead", "[s]\r\na=1\r\n[t]\r\n[S]\r\na=2\r\nb=2\r\n", "s", "b", "d"),
      Read("FirstOfDuplicateKeys", "[s]\r\nk=1\r\nK=2\r\n", "s", "k", "1"),
      Read("CommentLineSkipped", "[s]\r\n;k=1\r\nk=2\r\n", "s", "k", "2"),
      Read("CommentIsNoKey", "[s]\r\n  ;c=v\r\n", "s", ";c", "d").OnWine("v"),
      Read("HashIsNoComment", "[s]\r\n#k=1\r\n", "s", "#k", "1"),
      Read("KeyWithoutEqualsReadsAsMissing", "[s]\r\nk\r\nk=v\r\n", "s", "k", "d"),
      Read("EmptyKeyName", "[s]\r\n=v\r\n", "s", "", "v"),
      Read("BlankKeyIsTheEmptyName", "[s]\r\n =v\r\n", "s", " ", "v"),
      Read("ByteOrderMarkIsPartOfTheFirstLine", kBom + "[s]\r\nk=v\r\n", "s", "k", "d").OnWine("v"),

      // --- values ------------------------------------------------------------
      Read("BlanksAroundTheValue", "[s]\r\nk= \t\va b\t\x1a \r\n", "s", "k", "a b"),
      Read("ControlCharactersAreNoBlanks", "[s]\r\nk=\x1cv\x01\r\n", "s", "k", "\x1cv\x01"),
      Read("HighBytesAreNoBlanks", "[s]\r\nk=\xa0v\x85\r\n", "s", "k", "\xa0v\x85"),
      Read("NoInlineComments", "[s]\r\nk=1 ; c\r\n", "s", "k", "1 ; c"),
      Read("ValueWithEquals", "[s]\r\nk==v\r\n", "s", "k", "=v"),
      Read("DoubleQuotesRemoved", "[s]\r\nk= \"a b\" \r\n", "s", "k", "a b"),
      Read("SingleQuotesRemoved", "[s]\r\nk='abc'\r\n", "s", "k", "abc"),
      Read("BlanksInsideQuotesKept", "[s]\r\nk=\" a \"\r\n", "s", "k", " a "),
      Read("UnmatchedQuotesKept", "[s]\r\nk=\"abc'\r\n", "s", "k", "\"abc'"),
      Read("LoneQuoteKept", "[s]\r\nk=\"\r\n", "s", "k", "\""),
      Read("EmptyQuotes", "[s]\r\nk=\"\"\r\n", "s", "k", ""),
      Read("OnlyTheOuterPairRemoved", "[s]\r\nk=\"\"\"\r\n", "s", "k", "\""),
      Read("OuterQuotesOfTwoQuotedParts", "[s]\r\nk=\"ab\" \"cd\"\r\n", "s", "k", "ab\" \"cd"),
      Read("EmptyValueIsNotMissing", "[s]\r\nk=\r\n", "s", "k", ""),
      Read("BlankValueIsEmpty", "[s]\r\nk=   \r\n", "s", "k", ""),
      ReadString("ValueCutToTheBuffer", "[s]\r\nk=abcdef\r\n", "s", "k", "d", 4, "abc"),
      ReadString("QuotedValueInAnExactBuffer", "[s]\r\nq=\"abc\"\r\n", "s", "q", "d", 4, "abc")
          .OnWine("ab"),
      ReadString("QuotedValueCut", "[s]\r\nq=\"abc\"\r\n", "s", "q", "d", 3, "ab"),
      ReadString("QuotedValueWithRoom", "[s]\r\nq=\"abc\"\r\n", "s", "q", "d", 5, "abc"),
      ReadString("OpenQuoteCut", "[s]\r\nk=\"v\r\n", "s", "k", "d", 3, "\"v"),
      ReadString("BufferOfOne", "[s]\r\nk=v\r\n", "s", "k", "d", 1, ""),
      ReadString("BufferOfNone", "[s]\r\nk=v\r\n", "s", "k", "d", 0, ""),
      Read("NulEndsTheValue", std::string("[s]\r\nk=a\0b\r\nj=1\r\n", 17), "s", "k", "a"),
      Read("LineAfterANul", std::string("[s]\r\nk=a\0b\r\nj=1\r\n", 17), "s", "j", "1"),
      Read("NulInAQuotedValue", std::string("[s]\r\nk=\"a\0b\"\r\n", 14), "s", "k", "\"a"),

      // --- line ends ---------------------------------------------------------
      Read("LfLineEnds", "[s]\nk=v\nj=w\n", "s", "j", "w"),
      Read("CrLineEnds", "[s]\rk=v\rj=w\r", "s", "j", "w"),
      Read("BlankLines", "[s]\r\n\r\n\r\nk=v\r\n", "s", "k", "v"),
      Read("LastLineWithoutLineEnd", "[s]\r\nk=v", "s", "k", "v"),

      // --- missing things and the default ------------------------------------
      Read("MissingFile", kNoFile, "s", "k", "d"),
      Read("MissingDirectory", kNoFile, "s", "k", "d").In("nodir\\profile.ini"),
      Read("EmptyFile", "", "s", "k", "d"),
      Read("MissingSection", "[s]\r\nk=v\r\n", "t", "k", "d"),
      Read("MissingKey", "[s]\r\nk=v\r\n", "s", "j", "d"),
      ReadString("DefaultLosesTrailingSpaces", "[s]\r\n", "s", "k", "ab  ", 64, "ab"),
      ReadString("DefaultKeepsTrailingTabs", "[s]\r\n", "s", "k", "ab\t ", 64, "ab\t"),
      ReadString("BlankDefaultKeepsOneSpace", "[s]\r\n", "s", "k", "   ", 64, " "),
      ReadString("NullDefault", "[s]\r\n", "s", "k", std::nullopt, 64, ""),
      ReadString("NullDefaultWithoutAFile", kNoFile, "s", "k", std::nullopt, 64, ""),
      ReadString("DefaultCutToTheBuffer", kNoFile, "s", "k", "abcdef", 4, "abc"),

      // --- long lines --------------------------------------------------------
      Read("LongLineSkipped", "[s]\r\n" + longLine + "\r\nk=v\r\n", "s", "k", "v"),
      Read("LongLineEndingLikeAKey", "[s]\r\n" + longLine + "k=v\r\n", "s", "k", "d"),
      Read("LongLineEndingLikeAHeader", "[s]\r\n" + longLine + "[t]\r\nk=v\r\n", "t", "k", "d"),
      Read("LongLineInTheSection", "[s]\r\n" + longLine + "[t]\r\nk=v\r\n", "s", "k", "v"),
      Read("LongHeaderTail", "[s]" + longLine + "\r\nk=v\r\n", "s", "k", "v"),
      Read("LongValueCut", "[s]\r\nk=" + longLine + "\r\n", "s", "k", Repeat('x', 63)),
      Read("LongKeyName", "[s]\r\n" + longName + "=v\r\n", "s", longName, "v"),
      Read("LongKeyNameOneShort", "[s]\r\n" + longName + "=v\r\n", "s", longName.substr(1), "d"),

      // --- numbers -----------------------------------------------------------
      Number("DigitsUpToALetter", "12abc", 12),
      Number("Negative", "-5", 4294967291u),
      Number("Largest", "4294967295", 4294967295u),
      Number("WrapsPast32Bits", "4294967296", 0),
      Number("ManyDigitsWrap", "99999999999", 1215752191u),
      Number("NegativeWraps", "-2147483649", 2147483647u),
      Number("Plus", "+12", 12),
      Number("BlankAfterTheSign", "- 12", 0),
      Number("TwoSigns", "+-3", 0),
      Number("NoDigits", "abc", 0),
      Number("Hexadecimal", "0x10", 16),
      Number("HexadecimalDigitsInEitherCase", "0xAbC", 2748),
      Number("HexadecimalStopsAtANonDigit", "0xfg", 15),
      Number("HexadecimalWraps", "0xFFFFFFFFF", 4294967295u),
      Number("UpperCaseHexPrefixIsNone", "0X1F", 0),
      Number("LeadingZeroIsDecimal", "010", 10),
      Number("LeadingZeroBeforeAnEight", "08", 8),
      Number("Octal", "0o17", 15),
      Number("OctalStopsAtEight", "0o8", 0),
      Number("Binary", "0b101", 5),
      Number("BinaryStopsAtTwo", "0b12", 1),
      Number("UpperCaseBinaryPrefixIsNone", "0B11", 0),
      Number("NegativeBinary", "-0b1", 4294967295u),
      Number("PrefixWithoutDigits", "0x", 0),
      Number("QuotedNumber", "\"-5\"", 4294967291u),
      Number("ControlCharactersBeforeTheNumber", "\"\x01\x02 12\"", 12),
      Number("OnlyTheFirst29CharactersAreRead", "12345678901234567890123456789012", 1849262357u),
      Number("TwentyEightDigits", "1234567890123456789012345678", 3191403342u),
      Number("EmptyValueGivesTheDefault", "", 7),
      Number("EmptyQuotesGiveTheDefault", "\"\"", 7),
      ReadInt("MissingKeyGivesTheDefault", "[s]\r\n", "s", "n", -1, 4294967295u),
      ReadInt("MissingFileGivesTheDefault", kNoFile, "s", "n", 7, 7),
      ReadInt("KeyWithoutEqualsGivesTheDefault", "[s]\r\nn\r\n", "s", "n", 9, 9),

      // --- writes ------------------------------------------------------------
      Write("NewFile", kNoFile, "s", "k", "v", true, "[s]\r\nk=v\r\n"),
      Write("NewFileInAMissingDirectory", kNoFile, "s", "k", "v", false, kNoFile)
          .In("nodir\\profile.ini"),
      Write("NamesTrimmedWhenWritten", kNoFile, " s ", " k ", "v", true, "[s]\r\nk=v\r\n")
          .OnWine(true, "[s ]\r\nk =v\r\n"),
      Write("KeyReplacedInPlace", "; head\r\n[a]\r\nk=1\r\n\r\n[s]\r\nk=old\r\nz=2\r\n", "s", "k",
            "new", true, "; head\r\n[a]\r\nk=1\r\n\r\n[s]\r\nk=new\r\nz=2\r\n")
          .OnWine(true, "; head\r\n[a]\r\nk=1\r\n[s]\r\nk=new\r\nz=2\r\n"),
      Write("ReplacedLineKeepsItsNameAndBlanks", "[S]\r\n  Key = old  \r\n", "s", "KEY", "new",
            true, "[S]\r\n  Key = new\r\n")
          .OnWine(true, "[S]\r\nKey=new\r\n"),
      Write("EmptyValueReplaced", "[s]\r\nk=\r\n", "s", "k", "new", true, "[s]\r\nk=new\r\n"),
      Write("BlankValueReplaced", "[s]\r\nk=   \r\n", "s", "k", "new", true, "[s]\r\nk=new\r\n"),
      Write("KeyWithoutEqualsGetsTheValue", "[s]\r\nk \r\nj=1\r\n", "s", "k", "new", true,
            "[s]\r\nk=new\r\nj=1\r\n"),
      Write("KeyReplacedInAnLfFile", "[s]\nk=1\nj=2\n", "s", "k", "new", true, "[s]\nk=new\nj=2\n")
          .OnWine(true, "[s]\r\nk=new\r\nj=2\r\n"),
      Write("KeyReplacedOnAnUnterminatedLine", "[s]\r\nk=1", "s", "k", "new", true, "[s]\r\nk=new")
          .OnWine(true, "[s]\r\nk=new\r\n"),
      Write("QuotedValueReplaced", "[s]\r\nk=\"1\"\r\n", "s", "k", "2", true, "[s]\r\nk=2\r\n"),
      Write("ValueWrittenAsItIs", "[s]\r\nk=1\r\n", "s", "k", " v  ", true, "[s]\r\nk= v  \r\n")
          .OnWine(true, "[s]\r\nk=v  \r\n"),
      Write("ValueWithQuotes", "[s]\r\nk=1\r\n", "s", "k", "\"q\"", true, "[s]\r\nk=\"q\"\r\n"),
      Write("EmptyValue", "[s]\r\nk=1\r\n", "s", "k", "", true, "[s]\r\nk=\r\n"),
      Write("KeyAppendedToItsSection", "[s]\r\nk=1\r\n\r\n[t]\r\nx=2\r\n", "s", "j", "3", true,
            "[s]\r\nk=1\r\nj=3\r\n\r\n[t]\r\nx=2\r\n")
          .OnWine(true, "[s]\r\nk=1\r\nj=3\r\n[t]\r\nx=2\r\n"),
      Write("KeyAppendedAfterATrailingComment", "[s]\r\nk=1\r\n; of t\r\n\r\n[t]\r\n", "s", "j",
            "3", true, "[s]\r\nk=1\r\n; of t\r\nj=3\r\n\r\n[t]\r\n")
          .OnWine(true, "[s]\r\nk=1\r\n; of t\r\nj=3\r\n[t]\r\n"),
      Write("KeyIntoAnEmptySection", "[s]\r\n[t]\r\n", "s", "j", "3", true,
            "[s]\r\nj=3\r\n[t]\r\n"),
      Write("KeyAfterAnUnterminatedLine", "[s]\r\nk=1", "s", "j", "3", true,
            "[s]\r\nk=1\r\nj=3\r\n"),
      Write("KeyAfterAnUnterminatedHeader", "[s]", "s", "j", "3", true, "[s]\r\nj=3\r\n"),
      Write("KeyIntoAnLfFile", "[s]\nk=1\n", "s", "j", "3", true, "[s]\nk=1\nj=3\n")
          .OnWine(true, "[s]\r\nk=1\r\nj=3\r\n"),
      Write("KeyIntoTheFirstOfDuplicateSections", "[s]\r\nk=1\r\n[S]\r\nj=1\r\n", "s", "j", "3",
            true, "[s]\r\nk=1\r\nj=3\r\n[S]\r\nj=1\r\n"),
      Write("KeyBeforeTheFirstSectionIsNotTheSectionsKey", "k=v\r\n[s]\r\n", "s", "k", "w", true,
            "k=v\r\n[s]\r\nk=w\r\n"),
      Write("CaseOfTheFilesNamesKept", "[S]\r\nK=1\r\n", "s", "k", "2", true, "[S]\r\nK=2\r\n"),
      Write("SectionAppended", "[s]\r\nk=1\r\n", "t", "j", "3", true,
            "[s]\r\nk=1\r\n[t]\r\nj=3\r\n"),
      Write("SectionAppendedAfterAnUnterminatedLine", "[s]\r\nk=1", "t", "j", "3", true,
            "[s]\r\nk=1\r\n[t]\r\nj=3\r\n"),
      Write("SectionAppendedToAnLfFile", "[s]\nk=1", "t", "j", "3", true, "[s]\nk=1\n[t]\nj=3\n")
          .OnWine(true, "[s]\r\nk=1\r\n[t]\r\nj=3\r\n"),
      Write("SectionAppendedAfterBlankLines", "[s]\r\nk=1\r\n\r\n\r\n", "t", "j", "3", true,
            "[s]\r\nk=1\r\n\r\n\r\n[t]\r\nj=3\r\n")
          .OnWine(true, "[s]\r\nk=1\r\n[t]\r\nj=3\r\n"),
      Write("SectionIntoAnEmptyFile", "", "t", "j", "3", true, "[t]\r\nj=3\r\n"),
      Write("HeaderWithoutClosingBracketTakesTheKey", "[s\r\nk=v\r\n", "s", "n", "w", true,
            "[s\r\nk=v\r\nn=w\r\n")
          .OnWine(true, "[s\r\nk=v\r\n[s]\r\nn=w\r\n"),
      Write("ByteOrderMarkHidesTheFirstSection", kBom + "[s]\r\nk=v\r\n", "s", "k", "w", true,
            kBom + "[s]\r\nk=v\r\n[s]\r\nk=w\r\n")
          .OnWine(true, kBom + "[s]\r\nk=w\r\n"),
      Write("LongLinePassesThrough", "[s]\r\n" + longLine + "\r\nk=1\r\n", "s", "k", "2", true,
            "[s]\r\n" + longLine + "\r\nk=2\r\n"),
      Write("LongValueReplaced", "[s]\r\nk=" + longLine + "\r\nj=1\r\n", "s", "k", "2", true,
            "[s]\r\nk=2\r\nj=1\r\n"),
      // Wine writes junk for a value of 32767 characters or more.
      Write("LongValueWritten", "[s]\r\nk=1\r\n", "s", "k", longValue, true,
            "[s]\r\nk=" + longValue + "\r\n"),
      Write("LongLineEndingLikeAHeaderGetsNoKey", "[s]\r\n" + longLine + "[t]\r\n", "t", "k", "2",
            true, "[s]\r\n" + longLine + "[t]\r\n[t]\r\nk=2\r\n"),

  };
}

// GoogleTest finds this by its name and the namespace of the type. It keeps failure messages to
// the name of the row, where some rows hold 100000 characters.
void PrintTo(const ProfileCase& row, std::ostream* out) { *out << row.what; }

// Has no state of its own: a row brings everything that its test needs.
class ProfileTableTest : public testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileTableTest, GivesTheWindowsAnswer) {
  const ProfileCase& row = GetParam();
  const Answer& expected = row.Expected();
  // A new directory for each row, so that no row sees a file written by another.
  test::TempDirectory directory;
  // The module's own path convention: backslashes, mapped on POSIX.
  const std::string path = directory.Path() + "\\" + row.file;
  // The same file twice: `path` goes to the platform functions, `nativePath` to the test's own
  // helpers.
  const std::string nativePath = directory.PathOf(row.file);
  // For a row with kNoFile nothing is written, and the call meets an empty directory.
  if (row.before) test::WriteFileBytes(nativePath, *row.before);
  // An absent argument is passed as a null pointer, which is not the same as an empty default.
  const char* argument = row.argument ? row.argument->c_str() : nullptr;

  // What the file must hold at the end. Reads leave this as it is, so a read that changed the
  // file, or made a missing one, fails as well.
  Text after = row.before;
  switch (row.call) {
    case Call::kReadString: {
      // Room past the given size, to see that nothing is written there.
      const size_t size = static_cast<size_t>(row.value);
      // For a size of 4 and the value "abcdef" the buffer must end up as "abc", a NUL and eight
      // '#'. With a size of 0 it consists of the eight '#' alone.
      std::string buffer(size + 8, '#');
      uint32_t count =
          platform::ReadProfileString(row.section.c_str(), row.key.c_str(), argument, &buffer[0],
                                      static_cast<uint32_t>(size), path.c_str());
      // The count returned leaves out the NUL.
      EXPECT_EQ(expected.text.size(), count);
      EXPECT_EQ(expected.text, buffer.substr(0, expected.text.size()));
      // A buffer of size 0 has no room even for the NUL, and the check after this one demands that
      // nothing was written.
      if (size > 0) {
        EXPECT_EQ('\0', buffer[expected.text.size()]);
      }
      EXPECT_EQ(std::string(8, '#'), buffer.substr(size));
      break;
    }
    case Call::kReadInt:
      // The answer is unsigned, so a default of -1 is expected back as 4294967295.
      EXPECT_EQ(expected.number,
                platform::ReadProfileInt(row.section.c_str(), row.key.c_str(),
                                         static_cast<int32_t>(row.value), path.c_str()));
      break;
    case Call::kWrite:
      // Only success or failure is compared here, not the code of the error.
      EXPECT_EQ(
          expected.number != 0,
          platform::WriteProfileValue(row.section.c_str(), row.key.c_str(), argument, path.c_str())
              .IsOk());
      // A write replaces the expectation set above. One that fails for want of a directory must
      // leave no file behind.
      after = expected.fileExists ? Text(expected.text) : kNoFile;
      break;
  }
  if (after) {
    // The bytes are compared whole, so that line ends, comments and blank lines around the change
    // count too.
    EXPECT_EQ(*after, test::ReadFileBytes(nativePath));
  } else {
    EXPECT_FALSE(test::FileExists(nativePath));
  }
}

// Each row becomes a test of its own, which can be run and can fail by itself.
INSTANTIATE_TEST_SUITE_P(Profile, ProfileTableTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ProfileCase>& row) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // wants each name once, so the `what` of a new row must be unique and
                           // free of blanks.
                           return row.param.what;
                         });

// --- writers at once ---------------------------------------------------------

// Threads each set their own keys, many times, in one file, while another
// thread reads a key that is always there: no write loses another's key, and
// no reader sees a file half written.
TEST(ProfileThreadsTest, NoWriterLosesAnothersKey) {
  test::TempDirectory directory;
  const std::string path = directory.PathOf("shared.ini");
  // Written before a thread starts, so that there is no moment at which the reader could rightly
  // miss the key.
  test::WriteFileBytes(path, "[fixed]\r\nkeep=yes\r\n");
  constexpr int kThreads = 4;
  constexpr int kKeys = 4;
  constexpr int kRounds = 10;

  // The threads only count what went wrong; the counts are checked once all of them have been
  // joined.
  std::atomic<bool> done{false};
  std::atomic<int> failedWrites{0};
  std::atomic<int> lostReads{0};
  std::thread reader([&] {
    while (!done) {
      char value[8];
      // The default is empty and not "yes", so a key or file that cannot be found for a moment is
      // counted as a lost read.
      platform::ReadProfileString("fixed", "keep", "", value, sizeof value, path.c_str());
      if (std::string(value) != "yes") ++lostReads;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      // Two threads share each section: 0 and 2 write to thread0, 1 and 3 to thread1. Writers thus
      // meet both within a section and across sections, always with keys of their own.
      const std::string section = "thread" + std::to_string(t % 2);
      for (int round = 1; round <= kRounds; ++round) {
        // In all 4 threads times 10 rounds times 4 keys, which makes 160 writes of the one file.
        for (int k = 0; k < kKeys; ++k) {
          const std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
          if (!platform::WriteProfileValue(section.c_str(), key.c_str(),
                                           std::to_string(round).c_str(), path.c_str())
                   .IsOk()) {
            ++failedWrites;
          }
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  // Set only after the writers have been joined, so that the reader stays active for as long as
  // anything is written.
  done = true;
  reader.join();

  EXPECT_EQ(0, failedWrites);
  EXPECT_EQ(0, lostReads);
  for (int t = 0; t < kThreads; ++t) {
    const std::string section = "thread" + std::to_string(t % 2);
    for (int k = 0; k < kKeys; ++k) {
      const std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
      // Each key must show its last round, 10. The default of -1 reads as 4294967295, so a lost
      // key cannot pass for a written one.
      EXPECT_EQ(static_cast<uint32_t>(kRounds),
                platform::ReadProfileInt(section.c_str(), key.c_str(), -1, path.c_str()))
          << key;
    }
  }
}

// Several keys of a section set in one replacement of the file come out as
// the same keys set one after another would: keys in place, keys appended to
// the section in the order given, a new section, a key without '=', keys
// that already hold their values. And several keys read with one read give
// what each read alone gives.
TEST(ProfileValuesTest, SeveralKeysAtOnceAsOneAfterAnother) {
  // An empty `file` means that there is none at all, not one of 0 bytes. The case with "S" also
  // asks for a section that the file spells "[s]".
  const struct {
    const char* file;
    const char* section;
  } kCases[] = {
      {"", "s"},
      {"[s]\r\nb=old\r\n\r\n[t]\r\nx=1\r\n", "s"},
      {"[t]\r\nx=1", "s"},
      {"[s]\nc\na = 1\n; comment\n[t]\nx=1\n", "S"},
      {"[s]\r\na=1\r\nb=2\r\nc=3\r\n", "s"},
  };
  // The order matters, since keys that are not there yet are appended in it. The value of d holds
  // a '=' of its own and must come back whole.
  const platform::ProfileChange kChanges[] = {
      {"a", "1", nullptr, nullptr},
      {"b", "two", nullptr, nullptr},
      {"c", "", nullptr, nullptr},
      {"d", "four=4", nullptr, nullptr},
  };
  test::TempDirectory directory;
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.file);
    const std::string together = directory.PathOf("together.ini");
    const std::string apart = directory.PathOf("apart.ini");
    // Both names are used again for every case, so what the case before left has to go first.
    for (const std::string& path : {together, apart}) {
      std::remove(path.c_str());
      if (testCase.file[0] != '\0') test::WriteFileBytes(path, testCase.file);
    }
    ASSERT_TRUE(
        platform::WriteProfileValues(testCase.section, kChanges, 4, together.c_str()).IsOk());
    // The same changes in the same order, each in a write of its own: this file is the measure for
    // the other.
    for (const platform::ProfileChange& change : kChanges) {
      ASSERT_TRUE(
          platform::WriteProfileValue(testCase.section, change.key, change.value, apart.c_str())
              .IsOk());
    }
    // Compared as bytes and not key by key, so the order of the lines and the line ends must agree
    // as well.
    EXPECT_EQ(test::ReadFileBytes(apart), test::ReadFileBytes(together));

    // The longest value, "four=4", takes 7 bytes with its NUL.
    char a[8], b[8], c[8], d[8];
    // A request with a buffer gets the text, one without gets the number; a is asked for in both
    // ways within one read. `found` starts as kFailed, so the answers checked below must have been
    // set by the call.
    platform::ProfileRequest requests[] = {
        {"a", a, sizeof a, 0, platform::ProfileRead::kFailed},
        {"b", b, sizeof b, 0, platform::ProfileRead::kFailed},
        {"c", c, sizeof c, 0, platform::ProfileRead::kFailed},
        {"d", d, sizeof d, 0, platform::ProfileRead::kFailed},
        {"a", nullptr, 0, 0, platform::ProfileRead::kFailed},
        {"missing", nullptr, 0, 0, platform::ProfileRead::kFailed},
    };
    platform::Status status;
    // The answer for the whole call is kPresent although one key is missing. Which one it is shows
    // only in that request's own `found`.
    ASSERT_EQ(
        platform::ProfileRead::kPresent,
        platform::ReadProfileValues(testCase.section, requests, 6, together.c_str(), &status));
    EXPECT_STREQ("1", a);
    EXPECT_STREQ("two", b);
    EXPECT_STREQ("", c);
    EXPECT_STREQ("four=4", d);
    EXPECT_EQ(1u, requests[4].number);
    EXPECT_EQ(platform::ProfileRead::kMissing, requests[5].found);
    // An empty value is no number.
    requests[4].key = "c";
    // The key c is in the file, but its value is empty: read as a number it counts as missing,
    // just as ReadProfileInt gives its default for an empty value.
    ASSERT_EQ(
        platform::ProfileRead::kPresent,
        platform::ReadProfileValues(testCase.section, &requests[4], 1, together.c_str(), &status));
    EXPECT_EQ(platform::ProfileRead::kMissing, requests[4].found);
  }
}

#ifndef _WIN32

// --- the POSIX layer only ------------------------------------------------------

// The permission bits, in octal.
std::string ModeOf(const std::string& path) {
  struct stat status;
  // A word that is no mode, so that a missing file shows up in the comparison as "none".
  if (stat(path.c_str(), &status) != 0) return "none";
  char text[8];
  // The mask drops the bits that tell the type of the file and keeps the permissions with the
  // set-ID and sticky bits: a private file prints as 600.
  snprintf(text, sizeof text, "%o", static_cast<unsigned>(status.st_mode & 07777));
  return text;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ProfilePosixTest, ANewFileIsPrivateAndAnOldOneKeepsItsMode) {
  test::TempDirectory directory;
  const std::string fresh = directory.PathOf("fresh.ini");
  ASSERT_TRUE(platform::WriteProfileValue("s", "k", "v", fresh.c_str()).IsOk());
  EXPECT_EQ("600", ModeOf(fresh));

  const std::string shared = directory.PathOf("shared.ini");
  test::WriteFileBytes(shared, "[s]\r\nk=1\r\n");
  // The mode that the helper gives a file depends on the umask of the process. It is pinned down
  // here, as the check after the write means something only if the mode was 644 before it.
  ASSERT_EQ("644", ModeOf(shared));
  ASSERT_TRUE(platform::WriteProfileValue("s", "k", "2", shared.c_str()).IsOk());
  // A new file made for the change would be 600 like the one above, so the old mode has to be
  // carried over.
  EXPECT_EQ("644", ModeOf(shared));
}

TEST(ProfilePosixTest, NoFileIsLeftBesideTheProfile) {
  test::TempDirectory directory;
  const std::string path = directory.PathOf("p.ini");
  // The first write makes the file and the next two change one that exists, so both ways are
  // covered.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(
        platform::WriteProfileValue("s", "k", std::to_string(i).c_str(), path.c_str()).IsOk());
  }
  EXPECT_EQ(std::vector<std::string>{"p.ini"}, ListDirectory(directory.Path()));
}

// A large file is read in pieces, and the lines before the section looked
// for are passed over whole: its header is found wherever it falls against
// the pieces, after any line end and any blanks, and a '[' that does not
// start a line is never taken for one.
TEST(ProfilePosixTest, AHeaderIsFoundWhereverItFallsInALargeFile) {
  test::TempDirectory directory;
  const std::string path = directory.PathOf("large.ini");
  // The text put before the '[' decides the case: blanks leave it a header, while "x=" or "; "
  // makes it part of a key's line or of a comment.
  struct Case {
    const char* name;
    const char* lineEnd;       // of the filler's lines
    const char* beforeHeader;  // between the filler's last line end and '['
    bool isHeader;
  };
  const Case kCases[] = {
      {"after CRLF", "\r\n", "", true},
      {"after LF", "\n", "", true},
      {"after a lone CR", "\r", "", true},
      {"after blanks", "\r\n", " \t ", true},
      {"inside a key's line", "\r\n", "x=", false},
      {"inside a comment", "\r\n", "; ", false},
  };
  // Pieces are powers of two: the header at every offset around their
  // multiples.
  for (size_t boundary : {size_t{4096}, size_t{32768}, size_t{65536}, size_t{131072}}) {
    // The '[' runs from 3 bytes before the boundary to 2 bytes after it. With shift 0 the three
    // bytes of "[s]" end right at the boundary, with 1 and 2 they are split by it, and with 3 they
    // start on it.
    for (size_t shift = 0; shift < 6; ++shift) {
      for (const Case& testCase : kCases) {
        SCOPED_TRACE(std::string(testCase.name) + ", '[' at " + std::to_string(boundary) +
                     " - 3 + " + std::to_string(shift));
        // The first line sets the file's line end; the filler's lines are
        // keys of another section.
        std::string text = std::string("[other]") + testCase.lineEnd;
        // For a boundary of 4096 and a shift of 2 this is 4095: the '[' is the last byte of the
        // first 4096 and the 's' begins the next ones.
        const size_t bracket = boundary - 3 + shift;
        // What is still to be added between the filler and the '[': the last line end and the
        // case's own text. The filler stops short by exactly this much.
        const size_t fixed = strlen(testCase.lineEnd) + strlen(testCase.beforeHeader);
        const size_t lineEndLength = strlen(testCase.lineEnd);
        // Each pass adds no more than the room left, so the loop ends exactly at the wanted size
        // and cannot overshoot.
        while (text.size() + fixed < bracket) {
          const size_t room = bracket - fixed - text.size();
          // The shortest filler line is "k=", one v and the line end, which with CRLF takes 5
          // bytes. A smaller rest is filled with spaces.
          if (room >= lineEndLength + 3) {
            // Lines have at most 42 bytes: with CRLF that is "k=", 38 v's and the two bytes of the
            // line end.
            const size_t line = room < 42 ? room : 42;
            text += "k=" + std::string(line - lineEndLength - 2, 'v') + testCase.lineEnd;
          } else {
            text += std::string(room, ' ');
          }
        }
        // Ends a rest made of spaces, or adds an empty line after the filler. Either way the
        // case's own text starts a line.
        text += testCase.lineEnd;
        text += testCase.beforeHeader;
        // Guards the arithmetic above: a '[' that is off by one would leave the test passing
        // without trying the offset it names.
        ASSERT_EQ(bracket, text.size());
        text += std::string("[s]") + testCase.lineEnd + "k=found" + testCase.lineEnd;
        test::WriteFileBytes(path, text);
        char value[16];
        // The filler's keys are called k too, so a read from the wrong section gives v's. Where
        // the '[' opens no section, "k=found" belongs to [other], and the default must come back.
        platform::ReadProfileString("s", "k", "none", value, sizeof value, path.c_str());
        EXPECT_STREQ(testCase.isHeader ? "found" : "none", value);
      }
    }
  }
}

// What the Win32 functions would take as a request for lists, for deletions
// or for WIN.INI, the module never asks: here it reads as missing and is
// never written.
TEST(ProfilePosixTest, NullNamesAndEmptyPathsAreMissing) {
  test::TempDirectory directory;
  const std::string path = directory.PathOf("p.ini");
  const std::string text = "[s]\r\nk=v\r\n";
  test::WriteFileBytes(path, text);
  char value[8];
  // The count is the length of the default, "d", which is copied as for a key that is not there.
  EXPECT_EQ(1u, platform::ReadProfileString(nullptr, "k", "d", value, sizeof value, path.c_str()));
  EXPECT_STREQ("d", value);
  EXPECT_EQ(1u, platform::ReadProfileString("s", nullptr, "d", value, sizeof value, path.c_str()));
  EXPECT_STREQ("d", value);
  // Without a file name there is nothing to read, whether the path is empty or null, and the
  // default is the answer again.
  EXPECT_EQ(1u, platform::ReadProfileString("s", "k", "d", value, sizeof value, ""));
  EXPECT_EQ(1u, platform::ReadProfileString("s", "k", "d", value, sizeof value, nullptr));
  EXPECT_EQ(7u, platform::ReadProfileInt("s", "k", 7, ""));
  EXPECT_FALSE(platform::WriteProfileValue(nullptr, "k", "w", path.c_str()).IsOk());
  EXPECT_FALSE(platform::WriteProfileValue("s", nullptr, "w", path.c_str()).IsOk());
  // A null value must be refused and not taken as a wish to delete the key, which is what the
  // Win32 function makes of it.
  EXPECT_FALSE(platform::WriteProfileValue("s", "k", nullptr, path.c_str()).IsOk());
  EXPECT_FALSE(platform::WriteProfileValue("s", "k", "w", "").IsOk());
  // None of the refused writes may have touched the file that the first three of them named.
  EXPECT_EQ(text, test::ReadFileBytes(path));
}

// Bytes of every value, NUL, CR and LF among them, around the lines that
// matter: they pass through a write unchanged and do not hide the key.
TEST(ProfilePosixTest, BinaryJunkPassesThrough) {
  test::TempDirectory directory;
  const std::string path = directory.PathOf("junk.ini");
  std::string junk;
  // A fixed start, so that every run makes the same junk and a failure can be repeated.
  uint32_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    // Unsigned arithmetic wraps at 32 bits, which the generator relies on.
    state = state * 1103515245u + 12345u;
    // The top byte is used because the low bits of such a generator repeat after a short period.
    junk += static_cast<char>(state >> 24);
  }
  // The line end after the first junk makes sure that "[s]" starts a line, whatever byte the junk
  // ends with.
  const std::string before = junk + "\n[s]\nk=1\n" + junk;
  test::WriteFileBytes(path, before);

  // The junk may hold keys and sections of its own; what is known is that
  // the line written is found again and the rest is kept.
  ASSERT_TRUE(platform::WriteProfileValue("new section", "key", "value", path.c_str()).IsOk());
  char value[16];
  EXPECT_EQ(
      5u, platform::ReadProfileString("new section", "key", "", value, sizeof value, path.c_str()));
  EXPECT_STREQ("value", value);
  const std::string after = test::ReadFileBytes(path);
  // Checked first, so that a file that was cut short is reported as such before the contents are
  // compared.
  ASSERT_GE(after.size(), before.size());
  // The new section may only be added at the end: everything that was there before must still
  // stand in front of it, byte for byte.
  EXPECT_EQ(before, after.substr(0, before.size()));
}

// Files below a directory held open are read without following a link at
// any step: with openat2, and step by step where the kernel lacks it.
TEST(ProfilePosixTest, AFileBelowAHeldDirectoryIsNeverReadThroughALink) {
  test::TempDirectory directory;
  const std::string users = directory.PathOf("Users");
  const std::string outside = directory.PathOf("outside");
  // Parents stand before their children, because mkdir makes one level at a time. The last entry
  // is a directory that bears the name of the file.
  for (const std::string& made :
       {users, outside, users + "/plain", users + "/linked-file", users + "/fifo",
        users + "/directory", users + "/directory/Config.ini"}) {
    ASSERT_EQ(0, mkdir(made.c_str(), 0700));
  }
  const std::string text = "[LoginSet]\r\nIfIncog=1\r\n";
  test::WriteFileBytes(users + "/plain/Config.ini", text);
  // The target of the links is a good file with the same key, so a refusal below is due to the
  // link and not to something missing behind it.
  test::WriteFileBytes(outside + "/Config.ini", text);
  // A plain file where the path needs a directory.
  test::WriteFileBytes(users + "/file", text);
  // One link stands in for the directory on the way, the next one for the file at the end: both
  // steps must be refused.
  ASSERT_EQ(0, symlink(outside.c_str(), (users + "/linked").c_str()));
  ASSERT_EQ(
      0, symlink((outside + "/Config.ini").c_str(), (users + "/linked-file/Config.ini").c_str()));
  // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a reader that
  // opened it in that way would hang.
  ASSERT_EQ(0, mkfifo((users + "/fifo/Config.ini").c_str(), 0600));
  // `result` is the answer for the whole call, `found` that for the key. A file or directory that
  // does not exist is no failure: the call answers kPresent and the key kMissing. Links, files of
  // the wrong kind and a way out through ".." make both kFailed, although the file that ".." leads
  // to exists.
  const struct {
    const char* relative;
    platform::ProfileRead result;
    platform::ProfileRead found;
  } kCases[] = {
      {"plain\\Config.ini", platform::ProfileRead::kPresent, platform::ProfileRead::kPresent},
      {"missing\\Config.ini", platform::ProfileRead::kPresent, platform::ProfileRead::kMissing},
      {"plain\\Missing.ini", platform::ProfileRead::kPresent, platform::ProfileRead::kMissing},
      {"linked\\Config.ini", platform::ProfileRead::kFailed, platform::ProfileRead::kFailed},
      {"linked-file\\Config.ini", platform::ProfileRead::kFailed, platform::ProfileRead::kFailed},
      {"file\\Config.ini", platform::ProfileRead::kFailed, platform::ProfileRead::kFailed},
      {"fifo\\Config.ini", platform::ProfileRead::kFailed, platform::ProfileRead::kFailed},
      {"directory\\Config.ini", platform::ProfileRead::kFailed, platform::ProfileRead::kFailed},
      {"..\\outside\\Config.ini", platform::ProfileRead::kFailed, platform::ProfileRead::kFailed},
  };
  // Run twice over the same cases, each time with a handle of its own. An ASSERT that fails in
  // here leaves only the lambda, so the lines after its call still run.
  auto readAll = [&](const char* how) {
    platform::DirectoryHandle held;
    platform::Status status;
    ASSERT_EQ(platform::DirectoryState::kPlain,
              platform::OpenDirectory(users.c_str(), &held, &status));
    for (const auto& testCase : kCases) {
      SCOPED_TRACE(std::string(how) + ": " + testCase.relative);
      // Without a buffer the value is wanted as a number, which is 1 in the files that may be
      // read.
      platform::ProfileRequest request = {"IfIncog", nullptr, 0, 0,
                                          platform::ProfileRead::kMissing};
      EXPECT_EQ(testCase.result, platform::ReadProfileValuesBelow(
                                     held, testCase.relative, "LoginSet", &request, 1, &status));
      EXPECT_EQ(testCase.found, request.found);
      if (testCase.found == platform::ProfileRead::kPresent) {
        EXPECT_EQ(1u, request.number);
      }
    }
    platform::CloseDirectory(&held);
  };
  readAll("openat2");
  // From here on this process takes the steps one by one, as on a kernel
  // without openat2.
  auto& calls = platform::posix::SystemCalls();
  // Kept to be put back below: `calls` refers to the table that the platform layer itself uses, so
  // the change reaches every later call in this process.
  const auto openBeneath = calls.openBeneath;
  // Fails as a system call that the kernel does not have: -1, with ENOSYS in errno.
  calls.openBeneath = [](int, const char*, int) {
    errno = ENOSYS;
    return -1;
  };
  readAll("step by step");
  // Without this the tests that follow in the same process would go step by step too.
  calls.openBeneath = openBeneath;

  platform::DirectoryHandle missing;
  platform::Status status;
  EXPECT_EQ(platform::DirectoryState::kMissing,
            platform::OpenDirectory(directory.PathOf("none").c_str(), &missing, &status));
  // The code goes with the state: a directory that is not there is told by ENOENT.
  EXPECT_EQ(ENOENT, status.Code());
}

// A write of a file said to be missing makes it without looking for it,
// and one that is there after all keeps its other keys.
TEST(ProfilePosixTest, AFileSaidToBeMissingIsStillChangedWholeWhenItIsThere) {
  test::TempDirectory directory;
  const std::string path = directory.PathOf("Config.ini");
  const platform::ProfileChange change = {"IfIncog", "1", nullptr, nullptr};
  // The file really is missing this time, so it must be made with the section and the key.
  ASSERT_TRUE(platform::WriteNewProfileValues("LoginSet", &change, 1, path.c_str()).IsOk());
  EXPECT_EQ("[LoginSet]\r\nIfIncog=1\r\n", test::ReadFileBytes(path));
  // Now there is a file, with another key and an old value, while the next call still says that
  // there is none.
  test::WriteFileBytes(path, "[LoginSet]\r\nOther=7\r\nIfIncog=0\r\n");
  ASSERT_TRUE(platform::WriteNewProfileValues("LoginSet", &change, 1, path.c_str()).IsOk());
  // Other=7 stays where it was and the value of IfIncog is replaced in its own line: the file was
  // read and changed, not written anew from the one key.
  EXPECT_EQ("[LoginSet]\r\nOther=7\r\nIfIncog=1\r\n", test::ReadFileBytes(path));
}

#endif  // _WIN32

}  // namespace
}  // namespace kavri

// Arbitrary INI text through the POSIX reader and writer, by way of the
// platform's profile functions. Reads never write past their buffer, give
// at most size - 1 characters and agree with each other across buffer sizes
// and defaults; a write changes one key and nothing else, adds only the
// lines it needs and reads back. The scanner under them, fed the
// same text in pieces of any size, cuts it into lines that follow one
// another to its end, each of the kind its first character gives, and
// finds the same keys and values in a key line held whole as a byte at a
// time.
//
// Input (FuzzedDataProvider): a section name, a key name, a default and a
// value, each ended by a backslash and another character; then the file's
// text; then 48 bytes (fewer in a short input) from whose end integers
// choose the rest.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "platform/platform.h"
#include "platform/posix/ini_scanner.h"

namespace kavri {
namespace fuzz {
namespace {

constexpr uint32_t kWholeValue = 1 << 16;
constexpr size_t kChoiceBytes = 48;
constexpr char kUntouched = static_cast<char>(0xA7);

bool IsFileBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == 0x1a;
}

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

std::string TrimFileBlanks(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsFileBlank(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && IsFileBlank(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// The name as the profile functions compare it: ASCII letters folded, the
// spaces around it dropped.
std::string Folded(const std::string& name) {
  size_t begin = name.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  std::string text = name.substr(begin, name.find_last_not_of(' ') + 1 - begin);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A value as a read gives it back: the blanks around it dropped, then one
// pair of matching outer quotes.
std::string ReadBack(const std::string& value) {
  std::string text = TrimFileBlanks(value);
  if (text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0]) {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

// Line ends: CRLF, a lone CR or a lone LF each count once.
size_t CountLineEnds(const std::string& text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++count;
    }
  }
  return count;
}

// The names of sections and keys that the text holds, roughly as the reader
// sees them, for reads and writes that find something. Names a caller could
// not pass (a NUL inside) or that would not read back are left out.
void NamesOf(const std::string& text, std::vector<std::string>* sections,
             std::vector<std::string>* keys) {
  size_t at = 0;
  while (at < text.size() && sections->size() + keys->size() < 24) {
    size_t end = at;
    while (end < text.size() && !IsLineBreak(text[end])) ++end;
    std::string line = TrimFileBlanks(text.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line.find('\0') != std::string::npos || line[0] == ';') continue;
    if (line[0] == '[') {
      std::string name = TrimFileBlanks(line.substr(1, line.find(']') - 1));
      if (!name.empty()) sections->push_back(name);
    } else if (line.find('=') != std::string::npos) {
      std::string name = TrimFileBlanks(line.substr(0, line.find('=')));
      if (!name.empty()) keys->push_back(name);
    }
  }
}

// A name of the generated kind: letters, digits and '.', '_', '-' at its
// ends, and anything but line breaks, NUL, '=' and ']' inside, so that it
// reads back as it was written.
std::string GeneratedName(FuzzedDataProvider& input, const std::string& raw) {
  static const char kEnds[] = "abcXYZ019._-";
  std::string inner;
  for (char c : raw) {
    if (c != '\0' && !IsLineBreak(c) && c != '=' && c != ']') inner += c;
  }
  char first = kEnds[input.ConsumeIntegralInRange<size_t>(0, sizeof kEnds - 2)];
  char last = kEnds[input.ConsumeIntegralInRange<size_t>(0, sizeof kEnds - 2)];
  return first + inner.substr(0, 40) + last;
}

// Every line of a scan.
class LineRecorder : public platform::ini::LineSink {
 public:
  bool OnLine(const platform::ini::IniLine& line) override {
    lines.push_back(line);
    return true;
  }
  std::vector<platform::ini::IniLine> lines;
};

// The lines of the text, fed in pieces whose sizes `pieces` gives, follow
// one another from its start to its end, each of the kind that its first
// character other than a blank gives, with its parts inside it; fed whole,
// the text gives the same lines.
void CheckLines(const std::string& text, const std::string& pieces) {
  using platform::ini::IniLine;
  const platform::ini::Name none = {"", 0};
  LineRecorder whole;
  platform::ini::IniScanner all(none, nullptr, 0);
  all.Feed(text.data(), text.size(), whole);
  all.Finish(whole);
  LineRecorder pieced;
  platform::ini::IniScanner scanner(none, nullptr, 0);
  size_t at = 0;
  for (size_t i = 0; at < text.size(); ++i) {
    size_t size = i < pieces.size() ? static_cast<unsigned char>(pieces[i]) % 17 : 4096;
    size = std::min(size, text.size() - at);
    scanner.Feed(text.data() + at, size, pieced);
    at += size;
  }
  scanner.Finish(pieced);
  KAVRI_FUZZ_CHECK(whole.lines.size() == pieced.lines.size(), "pieces gave other lines");
  off_t next = 0;
  for (size_t i = 0; i < pieced.lines.size(); ++i) {
    const IniLine& line = pieced.lines[i];
    const IniLine& same = whole.lines[i];
    KAVRI_FUZZ_CHECK(line.start == same.start && line.end == same.end && line.kind == same.kind,
                     "pieces gave another line " + std::to_string(i));
    // Blank lines are not all told: a line starts at or after the last end.
    KAVRI_FUZZ_CHECK(line.start >= next && line.start <= line.contentEnd &&
                         line.contentEnd <= line.end && line.end <= static_cast<off_t>(text.size()),
                     "line " + std::to_string(i) + " out of place");
    for (size_t b = static_cast<size_t>(next); b < static_cast<size_t>(line.start); ++b) {
      KAVRI_FUZZ_CHECK(IsLineBreak(text[b]) || IsFileBlank(static_cast<unsigned char>(text[b])),
                       "a line that is not blank was not told");
    }
    next = line.end;
    size_t first = static_cast<size_t>(line.start);
    while (first < static_cast<size_t>(line.contentEnd) &&
           IsFileBlank(static_cast<unsigned char>(text[first]))) {
      ++first;
    }
    IniLine::Kind kind = first == static_cast<size_t>(line.contentEnd) ? IniLine::Kind::kBlank
                         : text[first] == '['                          ? IniLine::Kind::kSection
                         : text[first] == ';'                          ? IniLine::Kind::kComment
                                                                       : IniLine::Kind::kKey;
    KAVRI_FUZZ_CHECK(line.kind == kind, "line " + std::to_string(i) + " of the wrong kind");
    if (line.kind == IniLine::Kind::kKey && line.hasEquals) {
      KAVRI_FUZZ_CHECK(line.nameEnd < line.valueStart && line.valueStart <= line.valueEnd &&
                           line.valueEnd <= line.contentEnd,
                       "a key's parts out of place");
    }
  }
}

// Every line of a scan, with the keys matched in all of them.
class KeyLineRecorder : public LineRecorder {
 public:
  explicit KeyLineRecorder(platform::ini::IniScanner& scanner) { scanner.MatchKeys(true); }
};

// With keys matched, a key line the scanner takes whole (the text in one
// piece) gives the same parts and the same key as one taken a byte at a
// time (pieces of one byte, in which no line ends).
void CheckKeyLines(const std::string& text, const std::string& key) {
  using platform::ini::IniLine;
  std::vector<std::string> sections;
  std::vector<std::string> names;
  NamesOf(text, &sections, &names);
  names.insert(names.begin(), key);
  std::vector<platform::ini::Name> keys;
  for (const std::string& name : names) {
    if (keys.size() == platform::ini::kMaxKeys) break;
    keys.push_back(platform::ini::TrimSpaces(name.c_str()));
  }
  const platform::ini::Name none = {"", 0};
  const uint32_t keyCount = static_cast<uint32_t>(keys.size());
  platform::ini::IniScanner all(none, keys.data(), keyCount);
  KeyLineRecorder whole(all);
  all.Feed(text.data(), text.size(), whole);
  all.Finish(whole);
  platform::ini::IniScanner scanner(none, keys.data(), keyCount);
  KeyLineRecorder bytewise(scanner);
  for (size_t at = 0; at < text.size(); ++at) scanner.Feed(text.data() + at, 1, bytewise);
  scanner.Finish(bytewise);
  KAVRI_FUZZ_CHECK(whole.lines.size() == bytewise.lines.size(), "bytes gave other lines");
  for (size_t i = 0; i < whole.lines.size(); ++i) {
    const IniLine& line = whole.lines[i];
    const IniLine& same = bytewise.lines[i];
    if (line.kind != IniLine::Kind::kKey) continue;
    KAVRI_FUZZ_CHECK(line.keyIndex == same.keyIndex && line.hasEquals == same.hasEquals &&
                         line.nameEnd == same.nameEnd,
                     "a key line taken whole names another key: " + std::to_string(i));
    if (line.hasEquals) {
      KAVRI_FUZZ_CHECK(line.valueStart == same.valueStart && line.valueEnd == same.valueEnd &&
                           line.valueLast == same.valueLast,
                       "a key line taken whole has another value: " + std::to_string(i));
    }
  }
}

class Run {
 public:
  explicit Run(FuzzedDataProvider& input)
      : input_(input), path_(ScratchDirectory() + "/profile.ini") {}

  void Start() {
    // What a caller passes ends at its first NUL.
    const std::string section = input_.ConsumeRandomLengthString(64).c_str();
    const std::string key = input_.ConsumeRandomLengthString(64).c_str();
    const std::string fallback = input_.ConsumeRandomLengthString(64).c_str();
    std::string value = input_.ConsumeRandomLengthString(300);
    const bool missingFile = input_.ConsumeBool();
    // The last bytes stay for the choices that follow.
    const size_t choices = std::min<size_t>(input_.remaining_bytes() / 2, kChoiceBytes);
    const std::string text = input_.ConsumeBytesAsString(input_.remaining_bytes() - choices);
    if (missingFile) {
      RemoveFile(path_);
    } else {
      WriteFile(path_, text);
    }
    NamesOf(text, &sections_, &keys_);
    CheckLines(text, input_.ConsumeBytesAsString(input_.ConsumeIntegralInRange<size_t>(0, 8)));
    CheckKeyLines(text, key);

    for (int i = 0; i < 3; ++i) {
      CheckRead(Pick(sections_, section), Pick(keys_, key), fallback);
    }
    for (int i = 0; i < 2; ++i) {
      // A name of the file, or a generated one: either reads back.
      std::string generatedSection = GeneratedName(input_, section);
      std::string generatedKey = GeneratedName(input_, key);
      std::string writtenSection = Pick(sections_, generatedSection);
      std::string writtenKey = Pick(keys_, generatedKey);
      CheckWrite(writtenSection, writtenKey, value);
      value = Rotated(value);
    }
    for (int i = 0; i < 2; ++i) {
      CheckRead(Pick(sections_, section), Pick(keys_, key), fallback);
    }
    CheckSeveralAtOnce(Pick(sections_, GeneratedName(input_, section)), value);
  }

 private:
  // One of the names, or `otherwise`.
  std::string Pick(const std::vector<std::string>& names, const std::string& otherwise) {
    size_t at = input_.ConsumeIntegralInRange<size_t>(0, names.size());
    return at < names.size() ? names[at] : otherwise;
  }

  // Another value for the next write, still without line breaks.
  static std::string Rotated(std::string value) {
    if (!value.empty()) std::rotate(value.begin(), value.begin() + 1, value.end());
    return value + "!";
  }

  std::string Bytes() const {
    std::string bytes;
    ReadFile(path_, &bytes);
    return bytes;
  }

  // The value of a key, or "missing" as two different defaults tell it.
  std::pair<bool, std::string> Lookup(const std::string& section, const std::string& key) {
    std::string buffer(kWholeValue, kUntouched);
    uint32_t length = platform::ReadProfileString(section.c_str(), key.c_str(), "\x01", &buffer[0],
                                                  kWholeValue, path_.c_str());
    std::string first = buffer.substr(0, length);
    length = platform::ReadProfileString(section.c_str(), key.c_str(), "\x02", &buffer[0],
                                         kWholeValue, path_.c_str());
    std::string second = buffer.substr(0, length);
    return {first == second, first};
  }

  // One read into a buffer of exactly its size, checked against a read of
  // the whole value.
  void CheckRead(const std::string& section, const std::string& key, const std::string& fallback) {
    const std::pair<bool, std::string> whole = Lookup(section, key);
    // Often a size at the edge of the value (quotes included), where a cut
    // goes wrong.
    uint32_t size = input_.ConsumeIntegralInRange<uint32_t>(0, 300);
    if (input_.ConsumeBool()) {
      const uint32_t length = static_cast<uint32_t>(whole.second.size());
      size = length + 3 > size % 6 ? length + 3 - size % 6 : 0;
    }
    std::vector<char> buffer(std::max<uint32_t>(size, 1), kUntouched);
    const uint32_t length = platform::ReadProfileString(
        section.c_str(), key.c_str(), fallback.c_str(), buffer.data(), size, path_.c_str());
    const std::string what = "[" + Printable(section) + "] " + Printable(key) + " size " +
                             std::to_string(size) + " in " + Printable(Bytes());
    if (size == 0) {
      KAVRI_FUZZ_CHECK(length == 0 && buffer[0] == kUntouched, what);
      return;
    }
    KAVRI_FUZZ_CHECK(length <= size - 1, what);
    KAVRI_FUZZ_CHECK(buffer[length] == '\0' && strlen(buffer.data()) == length, what);

    std::string expected = whole.second;
    if (!whole.first) {
      // The default, without its trailing spaces but for its first character.
      expected = fallback.c_str();
      while (expected.size() > 1 && expected.back() == ' ') expected.pop_back();
    }
    KAVRI_FUZZ_CHECK(std::string(buffer.data(), length) == expected.substr(0, size - 1),
                     what + ": " + Printable(std::string(buffer.data(), length)) + " for " +
                         Printable(expected));

    const int32_t defaultNumber = input_.ConsumeIntegral<int32_t>();
    const uint32_t number =
        platform::ReadProfileInt(section.c_str(), key.c_str(), defaultNumber, path_.c_str());
    if (!whole.first || whole.second.empty()) {
      KAVRI_FUZZ_CHECK(number == static_cast<uint32_t>(defaultNumber), what);
    } else {
      KAVRI_FUZZ_CHECK(number == platform::ReadProfileInt(section.c_str(), key.c_str(),
                                                          ~defaultNumber, path_.c_str()),
                       what);
      CheckDecimal(whole.second, number, what);
    }
  }

  // A value that starts with decimal digits (after an optional minus) reads
  // as their number modulo 2^32; only its first 29 characters are seen.
  static void CheckDecimal(const std::string& value, uint32_t number, const std::string& what) {
    std::string seen = value.substr(0, 29);
    size_t at = !seen.empty() && seen[0] == '-' ? 1 : 0;
    if (at >= seen.size() || seen[at] < '0' || seen[at] > '9') return;
    if (seen[at] == '0' && at + 1 < seen.size() &&
        (seen[at + 1] == 'x' || seen[at + 1] == 'o' || seen[at + 1] == 'b')) {
      return;
    }
    uint32_t total = 0;
    for (; at < seen.size() && seen[at] >= '0' && seen[at] <= '9'; ++at) {
      total = total * 10 + static_cast<uint32_t>(seen[at] - '0');
    }
    if (seen[0] == '-') total = 0u - total;
    KAVRI_FUZZ_CHECK(number == total, what + ": " + std::to_string(number));
  }

  bool FileExists() const {
    std::string ignored;
    return ReadFile(path_, &ignored);
  }

  // Only the key changes: every other name found in the file reads as
  // before, one stretch of bytes without a line break is replaced or new
  // bytes are put in, with at most the three line ends that a new section
  // needs, and the value reads back.
  void CheckWrite(const std::string& section, const std::string& key, const std::string& raw) {
    std::string value;
    for (char c : raw) {
      if (c != '\0' && !IsLineBreak(c)) value += c;
    }
    const std::string before = Bytes();
    std::vector<std::pair<std::string, std::string>> others;
    std::vector<std::pair<bool, std::string>> othersBefore;
    for (const std::string& s : sections_) {
      for (const std::string& k : keys_) {
        if (Folded(s) == Folded(section) && Folded(k) == Folded(key)) continue;
        others.emplace_back(s, k);
        othersBefore.push_back(Lookup(s, k));
      }
    }
    const bool present = Lookup(section, key).first;

    const bool written =
        platform::WriteProfileValue(section.c_str(), key.c_str(), value.c_str(), path_.c_str())
            .IsOk();
    const std::string after = Bytes();
    const std::string what = "[" + Printable(section) + "] " + Printable(key) + "=" +
                             Printable(value) + " into " + Printable(before) + " gave " +
                             Printable(after);
    KAVRI_FUZZ_CHECK(written, what);
    std::pair<bool, std::string> back = Lookup(section, key);
    KAVRI_FUZZ_CHECK(back.first && back.second == ReadBack(value),
                     what + ": read back " + Printable(back.second));
    for (size_t i = 0; i < others.size(); ++i) {
      KAVRI_FUZZ_CHECK(Lookup(others[i].first, others[i].second) == othersBefore[i],
                       "[" + Printable(others[i].first) + "] " + Printable(others[i].second) +
                           " changed by " + what);
    }

    size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) {
      ++prefix;
    }
    size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
      ++suffix;
    }
    const std::string removed = before.substr(prefix, before.size() - prefix - suffix);
    KAVRI_FUZZ_CHECK(std::none_of(removed.begin(), removed.end(), IsLineBreak),
                     "a line end removed: " + what);
    const size_t endsBefore = CountLineEnds(before);
    const size_t endsAfter = CountLineEnds(after);
    KAVRI_FUZZ_CHECK(endsAfter >= endsBefore && endsAfter - endsBefore <= (present ? 0 : 3),
                     "lines added: " + what);
    sections_.push_back(section);
    keys_.push_back(key);
  }

  // Several keys of one section set in one replacement of the file come out
  // as the same keys set one after another.
  void CheckSeveralAtOnce(const std::string& section, const std::string& raw) {
    std::string value;
    for (char c : raw) {
      if (c != '\0' && !IsLineBreak(c)) value += c;
    }
    std::vector<std::string> keys;
    std::vector<std::string> values;
    for (int i = 0; i < 4; ++i) {
      std::string key = Pick(keys_, GeneratedName(input_, std::to_string(i)));
      bool again = false;
      for (const std::string& taken : keys) again = again || Folded(taken) == Folded(key);
      if (again) continue;
      keys.push_back(key);
      values.push_back(value.substr(0, input_.ConsumeIntegralInRange<size_t>(0, value.size())));
    }
    std::vector<platform::ProfileChange> changes;
    for (size_t i = 0; i < keys.size(); ++i) {
      changes.push_back({keys[i].c_str(), values[i].c_str(), nullptr, nullptr});
    }
    const std::string before = Bytes();
    const bool existed = FileExists();
    KAVRI_FUZZ_CHECK(
        platform::WriteProfileValues(section.c_str(), changes.data(),
                                     static_cast<uint32_t>(changes.size()), path_.c_str())
            .IsOk(),
        "several keys not written");
    const std::string together = Bytes();
    if (existed) {
      WriteFile(path_, before);
    } else {
      RemoveFile(path_);
    }
    for (const platform::ProfileChange& change : changes) {
      KAVRI_FUZZ_CHECK(
          platform::WriteProfileValue(section.c_str(), change.key, change.value, path_.c_str())
              .IsOk(),
          "a key not written");
    }
    KAVRI_FUZZ_CHECK(Bytes() == together, "[" + Printable(section) + "] keys at once into " +
                                              Printable(before) + " gave " + Printable(together) +
                                              ", one after another " + Printable(Bytes()));
  }

  FuzzedDataProvider& input_;
  const std::string path_;
  // Names found in the file or written to it, all of which read back.
  std::vector<std::string> sections_;
  std::vector<std::string> keys_;
};

}  // namespace
}  // namespace fuzz
}  // namespace kavri

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  kavri::fuzz::Run run(input);
  run.Start();
  return 0;
}

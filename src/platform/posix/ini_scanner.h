// The text of an INI file as the Win32 profile functions read it, turned
// into lines: a pure scanner (bytes in, line events out, with byte offsets),
// and the layout of one section and its keys built from those lines. No
// system call here: the reader and the writer (ini_reader.cc,
// ini_writer.cc) feed it the file, and tests and the fuzzer feed it text in
// memory.
//
// The rules, those of Windows: a line is a section header when its first
// non-blank character is '[', and the name ends at the first ']' or at the
// end of the line; a line whose first non-blank character is ';' is a
// comment; any other line that is not blank is a key, with its value after
// the first '='. Lines end at CR, LF or CRLF. Names match whatever the case
// of their ASCII letters, blanks around them ignored. Keys before the first
// section belong to none; a section ends at the next header; later sections
// of the same name, and later keys of the same name, are not read.
#ifndef KAVRI_PLATFORM_POSIX_INI_SCANNER_H_
#define KAVRI_PLATFORM_POSIX_INI_SCANNER_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace kavri {
namespace platform {
namespace ini {

// The blanks that the Win32 functions trim from the names and values in a
// file (CR and LF end lines; 0x1a is the old end-of-file mark).
bool IsFileBlank(unsigned char c);

// A name the caller passes: Windows trims only spaces from it, not tabs.
struct Name {
  const char* text;
  size_t length;
};
Name TrimSpaces(const char* text);

// Names that the file takes for one.
bool SameName(Name left, Name right);

// The most keys one scan looks for.
constexpr uint32_t kMaxKeys = 16;

// One line of the file, when it has ended.
struct IniLine {
  enum class Kind { kBlank, kSection, kComment, kKey };
  Kind kind;
  off_t start;          // the line's first byte
  off_t contentEnd;     // where its line end starts
  off_t end;            // after its line end
  const char* lineEnd;  // "\r\n", "\n", "\r", or "" for a last line without one
  // A section: whether its name is the section looked for.
  bool sectionMatches;
  // A key, while keys are matched: which of the keys looked for it names
  // (-1: none), and where its parts are.
  int keyIndex;
  bool hasEquals;    // the line has '='
  off_t nameEnd;     // after the key's name
  off_t valueStart;  // after '=' and the blanks that follow it
  off_t valueEnd;    // after the value's last non-blank byte (a NUL ends it)
  unsigned char valueLast;
};

// Receives the lines of a scan; false to end it.
class LineSink {
 public:
  virtual bool OnLine(const IniLine& line) = 0;

 protected:
  ~LineSink() = default;
};

// Compares a name of the file, which arrives one byte at a time, with a
// caller's: ASCII letters match in either case, the blanks around the
// file's name are ignored and blanks inside it must match. A NUL byte never
// matches.
class NameMatcher {
 public:
  void Start(Name want);
  void Add(unsigned char c);
  bool Matches() const { return !failed_ && matched_ == want_.length; }

 private:
  Name want_{"", 0};
  size_t matched_ = 0;  // characters of want_ matched so far
  size_t blanks_ = 0;   // blanks seen after them, not yet known to be inside the name
  bool blanksMatch_ = true;
  bool failed_ = false;
};

// Turns bytes, given in order in pieces of any size, into lines.
class IniScanner {
 public:
  IniScanner(Name section, const Name* keys, uint32_t keyCount);

  // Whether key lines are matched against the keys looked for: only within
  // the section looked for, which the sink knows.
  void MatchKeys(bool match) { matchKeys_ = match; }

  // Whether only section headers are to be reported: the lines between
  // them are passed over whole, unseen by the sink, until this is undone.
  void HeadersOnly(bool only) { headersOnly_ = only; }

  // The next bytes, which start at offset Consumed(); false when the sink
  // ended the scan.
  bool Feed(const char* bytes, size_t count, LineSink& sink);

  // The end of the file: a last line without a line end, or one that ends
  // in CR.
  void Finish(LineSink& sink);

  off_t Consumed() const { return consumed_; }

 private:
  enum class Part { kStart, kKeyName, kSectionName, kValueStart, kValue, kRest };

  // The line ended at `contentEnd` with `lineEnd`, which takes `length`
  // bytes; false when the sink ends the scan.
  bool EndLine(off_t contentEnd, const char* lineEnd, off_t length, LineSink& sink);
  void Take(unsigned char c, off_t at);
  // Keys matched, at a line's start: passes over the line's leading blanks,
  // then takes a key line that ends within the piece whole, up to its line
  // break. Answers the index of the first byte not taken; any other line is
  // left to Take().
  size_t TakeKeyLine(const char* bytes, size_t from, size_t count);
  // Whether nothing of the current line past this point can matter to the
  // sink; then the scanner only looks for the line's end.
  bool RestOfLineIgnored() const;
  // The bytes before the first CR or LF (all of them when there is none).
  static size_t DistanceToLineBreak(const char* bytes, size_t count);
  // Headers only, at a line's start or within its leading blanks (which
  // begin at bytes[from]): passes over the lines before the next header and
  // answers where the header's line starts, or `count` when the piece has
  // none.
  size_t SkipToHeader(const char* bytes, size_t from, size_t count);
  // Whether the header whose name starts at bytes[from] certainly names
  // another section than the one looked for (false when the piece does not
  // tell).
  bool NamesAnotherSection(const char* bytes, size_t from, size_t count) const;

  Name section_;
  Name keys_[kMaxKeys];
  uint32_t keyCount_;
  bool matchKeys_ = false;
  bool headersOnly_ = false;
  NameMatcher sectionMatcher_;
  NameMatcher keyMatchers_[kMaxKeys];

  off_t consumed_ = 0;
  bool afterCR_ = false;  // the last byte was a CR: LF may follow
  off_t crAt_ = 0;
  Part part_ = Part::kStart;
  IniLine line_ = {};
  bool keyLineTakenWhole_ = false;  // line_.keyIndex already known
};

// Where the section looked for and its keys stand in a file.
struct KeyPlace {
  bool found;
  bool hasEquals;
  off_t nameEnd;
  off_t valueStart;
  off_t valueEnd;
  unsigned char valueLast;
  off_t contentEnd;  // where the key's line end starts
};

struct SectionLayout {
  bool sectionFound = false;
  // The section's last line that is not blank, with its line end: new keys
  // go after it. Known when a key was not found.
  off_t sectionEnd = 0;
  bool sectionEndTerminated = false;  // that line has a line end
  KeyPlace keys[kMaxKeys] = {};
  // Known when the scan went to the end of the file.
  bool endsWithLineEnd = false;
  off_t size = 0;
  const char* lineEnd = "\r\n";  // the file's first line end; CRLF in a new file
};

// Builds the layout of the section and its keys from the lines of a scan,
// and ends the scan once it has all it needs: every key found, or the
// section over.
class LayoutBuilder : public LineSink {
 public:
  LayoutBuilder(IniScanner& scanner, uint32_t keyCount, SectionLayout* layout)
      : scanner_(scanner), keyCount_(keyCount), layout_(layout) {}

  bool OnLine(const IniLine& line) override;

  // The scan went to the end of the file, of `size` bytes whose last was
  // `lastByte`.
  void Finish(off_t size, unsigned char lastByte);

 private:
  IniScanner& scanner_;
  uint32_t keyCount_;
  SectionLayout* layout_;
  uint32_t found_ = 0;
  bool inSection_ = false;
  bool sectionPassed_ = false;
  bool lineEndKnown_ = false;
};

// The layout of the section and its keys in a text held whole in memory.
void ScanText(const char* text, size_t size, Name section, const Name* keys, uint32_t keyCount,
              SectionLayout* layout);

}  // namespace ini
}  // namespace platform
}  // namespace kavri

#endif  // KAVRI_PLATFORM_POSIX_INI_SCANNER_H_

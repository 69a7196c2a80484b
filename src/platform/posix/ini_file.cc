// The INI reader and writer of the POSIX layer, with the answers of the Win32
// profile functions. A file is streamed through fixed buffers on the stack:
// no line, however long, is ever held whole, and nothing is allocated. A scan
// of the file finds where things are (byte offsets); the reader then copies
// the value it found, the writer copies the file around the one change.
#include "platform/posix/ini_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>

#include "platform/posix/file_io.h"
#include "platform/posix/system_calls.h"

namespace kavri {
namespace platform {
namespace ini {

namespace {

constexpr size_t kChunkSize = 4096;

// GetPrivateProfileIntA reads the value through a buffer of 30 characters:
// digits past the 29th are not seen.
constexpr uint32_t kNumberTextSize = 30;

// One pread, retried when interrupted: up to count bytes from offset, as
// many as one read gives; 0 at the end of the file, -1 on error.
ssize_t ReadSome(int fd, char* buffer, size_t count, off_t offset) {
  return posix::Call(&posix::SystemCallTable::pread, fd, buffer, count, offset);
}

// --- the text of the file ---------------------------------------------------

// The blanks that the Win32 functions trim from the names and values in a
// file (CR and LF end lines; 0x1a is the old end-of-file mark).
bool IsFileBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == 0x1a;
}

unsigned char FoldCase(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// A name the caller passes: Windows trims only spaces from it, not tabs.
struct Name {
  const char* text;
  size_t length;
};

Name TrimSpaces(const char* text) {
  while (*text == ' ') ++text;
  size_t length = strlen(text);
  while (length > 0 && text[length - 1] == ' ') --length;
  return Name{text, length};
}

// Compares a name of the file, which arrives one byte at a time, with the
// caller's: ASCII letters match in either case, the blanks around the file's
// name are ignored and blanks inside it must match. A NUL byte never matches.
class NameMatcher {
 public:
  void Start(Name want) {
    want_ = want;
    matched_ = 0;
    blanks_ = 0;
    blanksMatch_ = true;
    failed_ = false;
  }

  void Add(unsigned char c) {
    if (failed_) return;
    if (IsFileBlank(c)) {
      if (matched_ == 0 && blanks_ == 0) return;  // before the name
      // Held back: they count only if more of the name follows.
      size_t at = matched_ + blanks_;
      if (at >= want_.length || static_cast<unsigned char>(want_.text[at]) != c) {
        blanksMatch_ = false;
      }
      ++blanks_;
      return;
    }
    if (blanks_ > 0) {
      if (!blanksMatch_) {
        failed_ = true;
        return;
      }
      matched_ += blanks_;
      blanks_ = 0;
    }
    if (matched_ >= want_.length ||
        FoldCase(static_cast<unsigned char>(want_.text[matched_])) != FoldCase(c)) {
      failed_ = true;
      return;
    }
    ++matched_;
  }

  bool Matches() const { return !failed_ && matched_ == want_.length; }

 private:
  Name want_{"", 0};
  size_t matched_ = 0;  // characters of want_ matched so far
  size_t blanks_ = 0;   // blanks seen after them, not yet known to be inside the name
  bool blanksMatch_ = true;
  bool failed_ = false;
};

// Reads a file from its start through a fixed buffer, a byte at a time. The
// file's size, from fstat, ends the reading without a read that finds
// nothing: writers replace an INI file whole and never change it in place.
class ByteStream {
 public:
  ByteStream(int fd, off_t size) : fd_(fd), size_(size) {}
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // False at the end of the file, and on an error (then failed() is true).
  bool Next(unsigned char* c) {
    if (next_ == end_ && !Fill()) return false;
    *c = static_cast<unsigned char>(buffer_[next_++]);
    return true;
  }

  // How many bytes Next() has given.
  off_t Consumed() const { return base_ + static_cast<off_t>(next_); }

  bool failed() const { return failed_; }

  // The bytes of the file from begin to end when the buffer still holds
  // them all, else null: a small file is read once.
  const char* Holding(off_t begin, off_t end) const {
    if (begin < base_ || end > base_ + static_cast<off_t>(end_) || begin > end) return nullptr;
    return buffer_ + (begin - base_);
  }

  // Gives the file from its start again.
  void Rewind() {
    // The first block, when still in the buffer, is not read again.
    if (base_ != 0) {
      base_ = 0;
      end_ = 0;
    }
    next_ = 0;
    failed_ = false;
  }

  int fd() const { return fd_; }
  off_t size() const { return size_; }

 private:
  bool Fill() {
    off_t at = base_ + static_cast<off_t>(end_);
    if (at >= size_) return false;
    ssize_t got = ReadSome(fd_, buffer_, sizeof buffer_, at);
    if (got < 0) failed_ = true;
    if (got <= 0) return false;
    base_ = at;
    next_ = 0;
    end_ = static_cast<size_t>(got);
    return true;
  }

  int fd_;
  off_t size_;
  char buffer_[kChunkSize];
  off_t base_ = 0;  // the offset of buffer_[0]
  size_t next_ = 0;
  size_t end_ = 0;
  bool failed_ = false;
};

// Collects the new file's bytes and writes them a chunk at a time, so that
// a file of the usual size takes one write.
class FileWriter {
 public:
  explicit FileWriter(int fd) : fd_(fd) {}
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  bool Append(const char* data, size_t count) {
    while (count > 0) {
      if (used_ == sizeof buffer_ && !Flush()) return false;
      size_t part = sizeof buffer_ - used_ < count ? sizeof buffer_ - used_ : count;
      memcpy(buffer_ + used_, data, part);
      used_ += part;
      data += part;
      count -= part;
    }
    return true;
  }

  bool AppendText(const char* text) { return Append(text, strlen(text)); }

  // The bytes of the old file between the offsets begin and end (end < 0:
  // to its end): from the stream's buffer when it still holds them, else
  // read straight into this buffer.
  bool CopyRange(const ByteStream& from, off_t begin, off_t end) {
    if (end < 0) end = from.size();
    if (const char* held = from.Holding(begin, end)) {
      return Append(held, static_cast<size_t>(end - begin));
    }
    for (off_t at = begin; at < end;) {
      if (used_ == sizeof buffer_ && !Flush()) return false;
      size_t want = sizeof buffer_ - used_;
      if (static_cast<off_t>(want) > end - at) want = static_cast<size_t>(end - at);
      ssize_t got = ReadSome(from.fd(), buffer_ + used_, want, at);
      if (got < 0) return false;
      if (got == 0) {
        errno = EIO;  // a file that shrank under us is not copied short
        return false;
      }
      used_ += static_cast<size_t>(got);
      at += got;
    }
    return true;
  }

  bool Flush() {
    bool written = posix::WriteAll(fd_, buffer_, used_);
    used_ = 0;
    return written;
  }

 private:
  int fd_;
  size_t used_ = 0;
  char buffer_[kChunkSize];
};

// What a scan found, as byte offsets in the file.
struct Layout {
  bool sectionFound = false;
  // The section's last line that is not blank, with its line end: a new key
  // goes after it.
  off_t sectionEnd = 0;
  bool sectionEndTerminated = false;  // that line has a line end

  bool keyFound = false;
  bool keyHasValue = false;  // the key's line has '='
  off_t keyNameEnd = 0;      // after the key's name
  off_t valueStart = 0;      // after '=' and the blanks that follow it
  off_t valueEnd = 0;        // after the value's last non-blank byte
  unsigned char valueLast = 0;
  off_t contentEnd = 0;  // where the key's line end starts

  // Known when the scan went to the end of the file.
  bool endsWithLineEnd = false;
  off_t size = 0;

  const char* lineEnd = "\r\n";  // the file's first line end; CRLF in a new file
};

// Finds, in the file read through fd, the first section named `section` and
// in it the first key named `key`, the way Windows reads an INI file: a line
// is a section header when its first non-blank character is '[', and the
// name ends at the first ']' or at the end of the line; a line beginning with
// ';' is a comment; any other line that is not blank is a key, with its value
// after the first '='. Lines end at CR, LF or CRLF. Keys before the first
// section belong to none. False when the file cannot be read.
bool Scan(ByteStream& in, Name section, Name key, Layout* layout) {
  enum class Part { kStart, kKeyName, kSectionName, kValueStart, kValue, kRest };
  enum class Kind { kBlank, kSection, kComment, kKey };

  NameMatcher name;
  Part part = Part::kStart;
  Kind kind = Kind::kBlank;
  bool inSection = false;
  bool sectionPassed = false;
  bool lineEndKnown = false;
  bool afterCR = false;
  bool endsSection = false;  // the line just ended is the section's last so far
  bool hasEquals = false;
  off_t nameEnd = 0;
  off_t valueStart = 0;
  off_t valueEnd = 0;
  unsigned char valueLast = 0;
  unsigned char lastByte = 0;

  // At the end of a line's content; true when the scan has what it wants.
  auto finishLine = [&](off_t contentEnd) {
    endsSection = false;
    if (kind == Kind::kSection) {
      // A section ends at the next header; later sections of the same name
      // are not read.
      if (inSection) return true;
      if (!sectionPassed && name.Matches()) {
        inSection = sectionPassed = true;
        layout->sectionFound = true;
        endsSection = true;
      }
    } else if (kind == Kind::kKey && inSection && name.Matches()) {
      layout->keyFound = true;
      layout->keyHasValue = hasEquals;
      layout->keyNameEnd = nameEnd;
      layout->valueStart = valueStart;
      layout->valueEnd = valueEnd;
      layout->valueLast = valueLast;
      layout->contentEnd = contentEnd;
      return true;
    } else if (kind != Kind::kBlank) {
      endsSection = inSection;
    }
    if (endsSection) {
      layout->sectionEnd = contentEnd;
      layout->sectionEndTerminated = false;
    }
    part = Part::kStart;
    kind = Kind::kBlank;
    return false;
  };

  unsigned char c;
  while (in.Next(&c)) {
    off_t at = in.Consumed() - 1;
    lastByte = c;
    if (afterCR) {
      afterCR = false;
      if (c == '\n') {  // the rest of a CRLF
        if (!lineEndKnown) layout->lineEnd = "\r\n";
        lineEndKnown = true;
        if (endsSection) layout->sectionEnd = at + 1;
        continue;
      }
    }
    if (c == '\r' || c == '\n') {
      if (finishLine(at)) return true;
      if (endsSection) {
        layout->sectionEnd = at + 1;
        layout->sectionEndTerminated = true;
      }
      if (c == '\r') {
        afterCR = true;
      } else {
        if (!lineEndKnown) layout->lineEnd = "\n";
        lineEndKnown = true;
      }
      continue;
    }
    switch (part) {
      case Part::kStart:
        if (IsFileBlank(c)) break;
        if (c == '[') {
          kind = Kind::kSection;
          part = Part::kSectionName;
          name.Start(section);
          break;
        }
        if (c == ';') {
          kind = Kind::kComment;
          part = Part::kRest;
          break;
        }
        kind = Kind::kKey;
        part = Part::kKeyName;
        hasEquals = false;
        nameEnd = at;
        name.Start(key);
        [[fallthrough]];
      case Part::kKeyName:
        if (c == '=') {
          hasEquals = true;
          valueStart = valueEnd = at + 1;
          valueLast = 0;
          part = Part::kValueStart;
        } else {
          name.Add(c);
          if (!IsFileBlank(c)) nameEnd = at + 1;
        }
        break;
      case Part::kSectionName:
        if (c == ']') {
          part = Part::kRest;
        } else {
          name.Add(c);
        }
        break;
      case Part::kValueStart:
        if (IsFileBlank(c)) break;
        valueStart = at;
        part = Part::kValue;
        [[fallthrough]];
      case Part::kValue:
        if (c == '\0') {
          // The Win32 functions see the value as a C string: it ends here,
          // blanks before the NUL included.
          valueEnd = at;
          part = Part::kRest;
        } else if (!IsFileBlank(c)) {
          valueEnd = at + 1;
          valueLast = c;
        }
        break;
      case Part::kRest:
        break;
    }
  }
  if (in.failed()) return false;
  layout->size = in.Consumed();
  layout->endsWithLineEnd = lastByte == '\r' || lastByte == '\n';
  if (kind != Kind::kBlank) finishLine(layout->size);  // a last line without a line end
  return true;
}

// Which files a read or a write may reach.
enum class Reach {
  kAnyFile,   // the registry file the host names: a symbolic link is followed
  kDataFile,  // the module's own files: never through a symbolic link
};

// Opens a file to read. A file that is not a regular file (a FIFO, a
// device, a directory) is refused at once, without waiting for a FIFO's
// writer: -1 with errno EINVAL. `status`, when not null, receives the file's.
int OpenForReading(const char* path, Reach reach, struct stat* status = nullptr) {
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return -1;
  }
  int flags = O_RDONLY | O_NONBLOCK | (reach == Reach::kDataFile ? O_NOFOLLOW : 0);
  posix::UniqueFd fd(posix::OpenDescriptor(path, flags));
  if (!fd.IsValid()) return -1;
  struct stat own;
  if (status == nullptr) status = &own;
  if (posix::Call(&posix::SystemCallTable::fstat, fd.Get(), status) != 0) return -1;
  if (!S_ISREG(status->st_mode)) {
    fd.Reset();
    errno = EINVAL;
    return -1;
  }
  return fd.Release();
}

// The default as Windows returns it: without its trailing spaces, though
// its first character stays.
uint32_t CopyDefault(const char* defaultValue, char* buffer, uint32_t size) {
  if (defaultValue == nullptr) defaultValue = "";
  size_t length = strlen(defaultValue);
  while (length > 1 && defaultValue[length - 1] == ' ') --length;
  if (length > size - 1) length = size - 1;
  memcpy(buffer, defaultValue, length);
  buffer[length] = '\0';
  return static_cast<uint32_t>(length);
}

// The value the scan found, into the caller's buffer: one pair of matching
// outer quotes removed, then cut to size - 1 characters. -1 on a read error.
int64_t CopyValue(const ByteStream& in, const Layout& layout, char* buffer, uint32_t size) {
  off_t length = layout.valueEnd - layout.valueStart;
  // All of the buffer, the place of the terminating NUL too: a quoted value
  // moves down by one.
  size_t want = length < static_cast<off_t>(size) ? static_cast<size_t>(length) : size;
  if (const char* held = in.Holding(layout.valueStart, layout.valueStart + want)) {
    memcpy(buffer, held, want);
  } else {
    size_t got = 0;
    if (!posix::ReadAt(in.fd(), layout.valueStart, buffer, want, &got)) return -1;
    if (got != want) {
      errno = EIO;  // the file shrank under the reader
      return -1;
    }
  }
  size_t count;
  char first = want > 0 ? buffer[0] : '\0';
  if (length >= 2 && (first == '"' || first == '\'') &&
      static_cast<unsigned char>(first) == layout.valueLast) {
    count = static_cast<size_t>(length - 2);
    if (count > size - 1) count = size - 1;
    memmove(buffer, buffer + 1, count);
  } else {
    count = static_cast<size_t>(length);
    if (count > size - 1) count = size - 1;
  }
  buffer[count] = '\0';
  return static_cast<int64_t>(count);
}

// The Windows runtime's string-to-integer conversion in base 0: blanks (any
// control character), a sign, the lower-case prefixes 0x, 0o and 0b, digits
// until the first that is not one, and wrap-around modulo 2^32.
uint32_t ParseNumber(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != '\0' && *p <= ' ') ++p;
  bool negative = false;
  if (*p == '+') {
    ++p;
  } else if (*p == '-') {
    negative = true;
    ++p;
  }
  uint32_t base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'o' || p[1] == 'b')) {
    base = p[1] == 'x' ? 16 : p[1] == 'o' ? 8 : 2;
    p += 2;
  }
  uint32_t total = 0;
  for (;; ++p) {
    uint32_t digit;
    if (*p >= '0' && *p <= '9') {
      digit = *p - '0';
    } else if (*p >= 'a' && *p <= 'z') {
      digit = *p - 'a' + 10u;
    } else if (*p >= 'A' && *p <= 'Z') {
      digit = *p - 'A' + 10u;
    } else {
      break;
    }
    if (digit >= base) break;
    total = total * base + digit;  // unsigned: wraps modulo 2^32
  }
  return negative ? 0u - total : total;
}

bool HasLineBreak(const char* text) { return strpbrk(text, "\r\n") != nullptr; }

// The directory of a path, to lock, and the name of the new file beside it
// (".name.kavri-new"): hidden, and never taken for the file. One name per
// file, since its writers are serialised: a writer killed on the way leaves
// it behind, and the next writer removes it.
bool PlanFiles(const char* path, char (&directory)[PATH_MAX], char (&temporary)[PATH_MAX]) {
  size_t length = strlen(path);
  const char* slash = strrchr(path, '/');
  const char* name = slash == nullptr ? path : slash + 1;
  size_t nameLength = length - static_cast<size_t>(name - path);
  if (nameLength == 0) return false;
  size_t directoryLength = slash == nullptr ? 0 : static_cast<size_t>(slash - path);
  if (slash == nullptr) {
    memcpy(directory, ".", 2);
  } else if (directoryLength == 0) {
    memcpy(directory, "/", 2);
  } else {
    if (directoryLength >= sizeof directory) return false;
    memcpy(directory, path, directoryLength);
    directory[directoryLength] = '\0';
  }
  static const char kSuffix[] = ".kavri-new";
  size_t prefixLength = static_cast<size_t>(name - path);
  if (prefixLength + 1 + nameLength + sizeof kSuffix > sizeof temporary) return false;
  memcpy(temporary, path, prefixLength);
  temporary[prefixLength] = '.';
  memcpy(temporary + prefixLength + 1, name, nameLength);
  memcpy(temporary + prefixLength + 1 + nameLength, kSuffix, sizeof kSuffix);
  return true;
}

// Whether the key already holds exactly the value, so that the file would
// come out as it is.
enum class Holds { kYes, kNo, kFailed };

Holds HoldsValue(const ByteStream& in, const Layout& layout, const char* value) {
  const size_t length = strlen(value);
  if (!layout.keyFound || !layout.keyHasValue ||
      layout.contentEnd - layout.valueStart != static_cast<off_t>(length)) {
    return Holds::kNo;
  }
  if (const char* held = in.Holding(layout.valueStart, layout.contentEnd)) {
    return memcmp(held, value, length) == 0 ? Holds::kYes : Holds::kNo;
  }
  char chunk[512];
  for (size_t done = 0; done < length;) {
    size_t want = length - done < sizeof chunk ? length - done : sizeof chunk;
    size_t got = 0;
    if (!posix::ReadAt(in.fd(), layout.valueStart + static_cast<off_t>(done), chunk, want, &got)) {
      return Holds::kFailed;
    }
    if (got != want || memcmp(chunk, value + done, want) != 0) return Holds::kNo;
    done += want;
  }
  return Holds::kYes;
}

bool SameName(Name left, Name right) {
  if (left.length != right.length) return false;
  for (size_t i = 0; i < left.length; ++i) {
    if (FoldCase(static_cast<unsigned char>(left.text[i])) !=
        FoldCase(static_cast<unsigned char>(right.text[i]))) {
      return false;
    }
  }
  return true;
}

// One change as a write plans it against the old file: where its key
// stands, and the value to write (null: the key is left as it is).
struct PlannedChange {
  Name key;
  Layout layout;
  const char* value;
};

// The most changes one write makes.
constexpr uint32_t kMaxChanges = 16;

// The stored value that a change's resolver is shown.
constexpr uint32_t kStoredValueSize = 2048;

// Plans a change against the file read through `in` (null: no file). False
// when the file could not be read, or the change's resolver failed.
bool PlanChange(ByteStream* in, Name section, const ProfileChange& change, PlannedChange* planned) {
  planned->key = TrimSpaces(change.key);
  planned->layout = Layout{};
  if (in != nullptr) {
    in->Rewind();
    if (!Scan(*in, section, planned->key, &planned->layout)) return false;
  }
  const Layout& layout = planned->layout;
  const bool stored = in != nullptr && layout.keyFound && layout.keyHasValue;
  if (change.resolve == nullptr) {
    planned->value = change.value;
    if (!stored) return true;
    Holds holds = HoldsValue(*in, layout, change.value);
    if (holds == Holds::kFailed) return false;
    if (holds == Holds::kYes) planned->value = nullptr;
    return true;
  }
  char value[kStoredValueSize];
  if (stored && CopyValue(*in, layout, value, sizeof value) < 0) return false;
  return change.resolve(stored ? value : nullptr, &planned->value, change.context);
}

// Writes to `out` the old file (`from`, null for none) with the planned
// changes made: a key that is there takes its value in place (its line
// keeps its name and the blanks after '='); the keys that are not go after
// the section's last line that is not blank, in the order given, or into a
// new section at the end of the file.
bool WriteChangedFile(const ByteStream* from, FileWriter& out, const PlannedChange* changes,
                      uint32_t count, Name section) {
  struct Edit {
    off_t begin;
    off_t end;
    bool addEquals;  // the key's line has no '=' yet
    const char* value;
  };
  Edit edits[kMaxChanges];
  uint32_t editCount = 0;
  bool anyMissing = false;
  for (uint32_t i = 0; i < count; ++i) {
    const PlannedChange& change = changes[i];
    if (change.value == nullptr) continue;
    const Layout& layout = change.layout;
    if (!layout.keyFound) {
      anyMissing = true;
      continue;
    }
    Edit edit = layout.keyHasValue ? Edit{layout.valueStart, layout.contentEnd, false, change.value}
                                   : Edit{layout.keyNameEnd, layout.contentEnd, true, change.value};
    // In file order.
    uint32_t at = editCount++;
    while (at > 0 && edits[at - 1].begin > edit.begin) {
      edits[at] = edits[at - 1];
      --at;
    }
    edits[at] = edit;
  }
  // Where the section ends, and how the file ends, a scan that found its key
  // stopped before it knew: those come from the scan of a key it did not
  // find, which went past the section.
  const Layout* sectionLayout = &changes[0].layout;
  for (uint32_t i = 0; i < count; ++i) {
    if (changes[i].value != nullptr && !changes[i].layout.keyFound) {
      sectionLayout = &changes[i].layout;
      break;
    }
  }
  const Layout& layout = *sectionLayout;
  const char* eol = layout.lineEnd;
  auto appendMissing = [&] {
    for (uint32_t i = 0; i < count; ++i) {
      const PlannedChange& change = changes[i];
      if (change.value == nullptr || change.layout.keyFound) continue;
      if (!out.Append(change.key.text, change.key.length) || !out.AppendText("=") ||
          !out.AppendText(change.value) || !out.AppendText(eol)) {
        return false;
      }
    }
    return true;
  };
  off_t at = 0;
  for (uint32_t i = 0; i < editCount; ++i) {
    const Edit& edit = edits[i];
    if (!out.CopyRange(*from, at, edit.begin) || (edit.addEquals && !out.AppendText("=")) ||
        !out.AppendText(edit.value)) {
      return false;
    }
    at = edit.end;
  }
  if (anyMissing && layout.sectionFound) {
    // After the section's last line that is not blank.
    return out.CopyRange(*from, at, layout.sectionEnd) &&
           (layout.sectionEndTerminated || out.AppendText(eol)) && appendMissing() &&
           out.CopyRange(*from, layout.sectionEnd, -1);
  }
  if (from != nullptr && !out.CopyRange(*from, at, -1)) return false;
  if (!anyMissing) return true;
  // A new section at the end of the file.
  return (layout.size == 0 || layout.endsWithLineEnd || out.AppendText(eol)) &&
         out.AppendText("[") && out.Append(section.text, section.length) && out.AppendText("]") &&
         out.AppendText(eol) && appendMissing();
}

// The file that a write replaces, read: open (or missing), its status, and
// the changes planned against it.
struct OldFile {
  posix::UniqueFd fd;
  struct stat status = {};
  std::optional<ByteStream> stream;
  PlannedChange planned[kMaxChanges];

  // False when the file is there but could not be read, or a change could
  // not be planned.
  bool Read(const char* path, Name section, const ProfileChange* changes, uint32_t count) {
    stream.reset();
    fd = posix::UniqueFd(OpenForReading(path, Reach::kDataFile, &status));
    if (fd.IsValid()) {
      stream.emplace(fd.Get(), status.st_size);
    } else if (errno != ENOENT) {
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
      if (!PlanChange(stream ? &*stream : nullptr, section, changes[i], &planned[i])) return false;
    }
    return true;
  }

  // Reads the file again unless the path still names the one that was read
  // (or still names nothing). False when it could not be read.
  bool Refresh(const char* path, Name section, const ProfileChange* changes, uint32_t count) {
    struct stat now;
    if (posix::Call(&posix::SystemCallTable::lstat, path, &now) != 0) {
      if (errno != ENOENT) return false;
      if (!fd.IsValid()) return true;
    } else if (fd.IsValid() && now.st_ino == status.st_ino && now.st_dev == status.st_dev) {
      return true;
    }
    return Read(path, section, changes, count);
  }

  bool ChangesNothing(uint32_t count) const {
    for (uint32_t i = 0; i < count; ++i) {
      if (planned[i].value != nullptr) return false;
    }
    return true;
  }
};

// Writes the new file `temporary` with the planned changes and puts it in
// place of `path`, durably: the new file is flushed before the rename and
// the directory after it, so that a crash or a power loss leaves the old
// file or the new one, never an empty or half-written one. The new file
// takes the old one's mode, and its owner and group where this process may
// set them.
bool ReplaceFile(const char* path, const char* temporary, int directory, const OldFile& old,
                 uint32_t count, Name section) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
  posix::UniqueFd fd(posix::OpenDescriptor(temporary, flags, 0600));
  // A leftover of a writer killed on the way; writers of this file are kept
  // apart by the lock that the caller holds.
  if (!fd.IsValid() && errno == EEXIST) {
    if (posix::Call(&posix::SystemCallTable::unlink, temporary) != 0) return false;
    fd = posix::UniqueFd(posix::OpenDescriptor(temporary, flags, 0600));
  }
  if (!fd.IsValid()) return false;
  FileWriter out(fd.Get());
  const ByteStream* from = old.stream ? &*old.stream : nullptr;
  bool written = WriteChangedFile(from, out, old.planned, count, section) && out.Flush();
  if (written && from != nullptr) {
    const struct stat& status = old.status;
    // The new file is made 0600 (less what the umask takes away); any other
    // mode is the old file's to give.
    if ((status.st_mode & 07777) != 0600) {
      written = posix::Call(&posix::SystemCallTable::fchmod, fd.Get(), status.st_mode & 07777) == 0;
    }
    if (written && (status.st_uid != geteuid() || status.st_gid != getegid())) {
      // Only root may give the file away; anyone else keeps it as it comes.
      posix::ErrnoKeeper keep;
      posix::Call(&posix::SystemCallTable::fchown, fd.Get(), status.st_uid, status.st_gid);
    }
  }
  written = written && posix::Call(&posix::SystemCallTable::fsync, fd.Get()) == 0;
  written = fd.Close() && written;
  if (written && posix::Call(&posix::SystemCallTable::rename, temporary, path) == 0) {
    return posix::Call(&posix::SystemCallTable::fsync, directory) == 0;
  }
  posix::ErrnoKeeper keep;
  posix::Call(&posix::SystemCallTable::unlink, temporary);
  return false;
}

// Reads the keys of one section with one read of the file, as
// GetPrivateProfileStringA reads each, but telling a missing key from a file
// that could not be read.
ProfileRead ReadValues(const char* section, ProfileRequest* requests, uint32_t count,
                       const char* path, Reach reach) {
  for (uint32_t i = 0; i < count; ++i) {
    requests[i].found = ProfileRead::kMissing;
    if (requests[i].text != nullptr && requests[i].size > 0) requests[i].text[0] = '\0';
  }
  struct stat status;
  posix::UniqueFd fd(OpenForReading(path, reach, &status));
  if (!fd.IsValid()) {
    if (errno == ENOENT) return ProfileRead::kPresent;
    for (uint32_t i = 0; i < count; ++i) requests[i].found = ProfileRead::kFailed;
    return ProfileRead::kFailed;
  }
  ByteStream in(fd.Get(), status.st_size);
  const Name sectionName = TrimSpaces(section);
  for (uint32_t i = 0; i < count; ++i) {
    ProfileRequest& request = requests[i];
    Layout layout;
    in.Rewind();
    if (!Scan(in, sectionName, TrimSpaces(request.key), &layout)) {
      request.found = ProfileRead::kFailed;
      return ProfileRead::kFailed;
    }
    // A key without '=' reads as missing, as it does with the Win32
    // functions.
    if (!layout.keyFound || !layout.keyHasValue) continue;
    char number[kNumberTextSize];
    char* text = request.text != nullptr ? request.text : number;
    uint32_t size = request.text != nullptr ? request.size : sizeof number;
    if (size == 0) continue;
    int64_t copied = CopyValue(in, layout, text, size);
    if (copied < 0) {
      request.found = ProfileRead::kFailed;
      return ProfileRead::kFailed;
    }
    // An empty value is no number: it reads as missing, as with the Win32
    // function, which gives the default for it.
    if (request.text == nullptr) {
      if (copied == 0) continue;
      request.number = ParseNumber(number);
    }
    request.found = ProfileRead::kPresent;
  }
  return ProfileRead::kPresent;
}

}  // namespace

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* path) {
  if (buffer == nullptr || size == 0) return 0;
  if (section != nullptr && key != nullptr) {
    ProfileRequest request = {key, buffer, size, 0, ProfileRead::kMissing};
    ReadValues(section, &request, 1, path, Reach::kAnyFile);
    if (request.found == ProfileRead::kPresent) return static_cast<uint32_t>(strlen(buffer));
  }
  return CopyDefault(defaultValue, buffer, size);
}

uint32_t GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                              const char* path) {
  char text[kNumberTextSize];
  // An empty value gives the default, as a missing one does.
  if (GetPrivateProfileString(section, key, "", text, sizeof text, path) == 0) {
    return static_cast<uint32_t>(defaultValue);
  }
  return ParseNumber(text);
}

ProfileRead ReadDataValues(const char* section, ProfileRequest* requests, uint32_t count,
                           const char* path) {
  if (section == nullptr || requests == nullptr) {
    errno = EINVAL;
    return ProfileRead::kFailed;
  }
  return ReadValues(section, requests, count, path, Reach::kDataFile);
}

bool WriteDataValues(const char* section, const ProfileChange* changes, uint32_t count,
                     const char* path) {
  if (section == nullptr || changes == nullptr || count == 0 || count > kMaxChanges ||
      path == nullptr || path[0] == '\0' || HasLineBreak(section)) {
    errno = EINVAL;
    return false;
  }
  // A line break would add a line, and with it a key or a section: such a
  // change is refused, the others are made.
  ProfileChange accepted[kMaxChanges];
  uint32_t acceptedCount = 0;
  bool refused = false;
  for (uint32_t i = 0; i < count; ++i) {
    const ProfileChange& change = changes[i];
    if (change.key == nullptr || HasLineBreak(change.key) ||
        (change.resolve == nullptr && (change.value == nullptr || HasLineBreak(change.value)))) {
      refused = true;
      continue;
    }
    // Each key once: a later change of the same key is not made.
    bool again = false;
    for (uint32_t j = 0; j < acceptedCount && !again; ++j) {
      again = SameName(TrimSpaces(accepted[j].key), TrimSpaces(change.key));
    }
    if (!again) accepted[acceptedCount++] = change;
  }
  if (acceptedCount == 0) {
    errno = EINVAL;
    return false;
  }
  char directoryPath[PATH_MAX];
  char temporary[PATH_MAX];
  if (!PlanFiles(path, directoryPath, temporary)) {
    errno = ENAMETOOLONG;
    return false;
  }

  const Name sectionName = TrimSpaces(section);
  // The file as it is, and the changes planned against it. Saves write the
  // same values again and again: keys that already hold their values need
  // no write and no lock. (Writers replace the file whole and never change
  // it in place, so what this read found stays true of this file.)
  OldFile old;
  if (!old.Read(path, sectionName, accepted, acceptedCount)) return false;
  if (!old.ChangesNothing(acceptedCount)) {
    // An exclusive flock on the directory, held across read, write and
    // rename, so that no writer's key is lost. flock locks belong to the
    // open file description, so two threads of this process that each open
    // the directory exclude each other as two processes do.
    posix::UniqueFd directory(posix::OpenDescriptor(directoryPath, O_RDONLY | O_DIRECTORY));
    if (!directory.IsValid() || !posix::LockExclusively(directory.Get())) return false;
    // Another writer may have replaced the file before the lock was had.
    if (!old.Refresh(path, sectionName, accepted, acceptedCount)) return false;
    if (!old.ChangesNothing(acceptedCount) &&
        !ReplaceFile(path, temporary, directory.Get(), old, acceptedCount, sectionName)) {
      return false;
    }
  }
  if (refused) errno = EINVAL;
  return !refused;
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* path) {
  if (key == nullptr || value == nullptr) {
    errno = EINVAL;
    return false;
  }
  ProfileChange change = {key, value, nullptr, nullptr};
  return WriteDataValues(section, &change, 1, path);
}

}  // namespace ini
}  // namespace platform
}  // namespace kavri

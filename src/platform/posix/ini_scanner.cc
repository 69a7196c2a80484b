#include "platform/posix/ini_scanner.h"

#include <cstring>

namespace kavri {
namespace platform {
namespace ini {

namespace {

unsigned char FoldCase(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool IsLineEnd(const char* lineEnd) { return lineEnd[0] != '\0'; }

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

bool IsFileBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == 0x1a;
}

Name TrimSpaces(const char* text) {
  while (*text == ' ') ++text;
  size_t length = strlen(text);
  while (length > 0 && text[length - 1] == ' ') --length;
  return Name{text, length};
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

// --- NameMatcher ------------------------------------------------------------------

void NameMatcher::Start(Name want) {
  want_ = want;
  matched_ = 0;
  blanks_ = 0;
  blanksMatch_ = true;
  failed_ = false;
}

void NameMatcher::Add(unsigned char c) {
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

// --- IniScanner -------------------------------------------------------------------

IniScanner::IniScanner(Name section, const Name* keys, uint32_t keyCount)
    : section_(section), keyCount_(keyCount < kMaxKeys ? keyCount : kMaxKeys) {
  for (uint32_t i = 0; i < keyCount_; ++i) keys_[i] = keys[i];
}

bool IniScanner::Feed(const char* bytes, size_t count, LineSink& sink) {
  size_t i = 0;
  while (i < count) {
    if (headersOnly_ && !afterCR_ && part_ == Part::kStart) {
      i = SkipToHeader(bytes, i, count);
      if (i == count) break;
    }
    if (!afterCR_ && RestOfLineIgnored()) {
      // Straight to the line's end: most of a large file is lines of other
      // sections, which only have to be counted.
      const size_t skipped = DistanceToLineBreak(bytes + i, count - i);
      consumed_ += static_cast<off_t>(skipped);
      i += skipped;
      if (i == count) break;
    }
    if (!afterCR_ && part_ == Part::kStart && matchKeys_) {
      i = TakeKeyLine(bytes, i, count);
      if (i == count) break;
      if (part_ == Part::kRest) continue;
    }
    const unsigned char c = static_cast<unsigned char>(bytes[i++]);
    const off_t at = consumed_++;
    if (afterCR_) {
      afterCR_ = false;
      if (c == '\n') {  // the rest of a CRLF
        if (!EndLine(crAt_, "\r\n", 2, sink)) return false;
        continue;
      }
      if (!EndLine(crAt_, "\r", 1, sink)) return false;
    }
    if (c == '\r') {
      afterCR_ = true;
      crAt_ = at;
    } else if (c == '\n') {
      if (!EndLine(at, "\n", 1, sink)) return false;
    } else {
      Take(c, at);
    }
  }
  return true;
}

bool IniScanner::RestOfLineIgnored() const {
  // A key line is looked at only within the section looked for, where the
  // sink has keys matched.
  return part_ == Part::kRest || (line_.kind == IniLine::Kind::kKey && !matchKeys_);
}

size_t IniScanner::DistanceToLineBreak(const char* bytes, size_t count) {
  const void* lineFeed = memchr(bytes, '\n', count);
  const size_t beforeLineFeed =
      lineFeed != nullptr ? static_cast<size_t>(static_cast<const char*>(lineFeed) - bytes) : count;
  const void* carriageReturn = memchr(bytes, '\r', beforeLineFeed);
  return carriageReturn != nullptr
             ? static_cast<size_t>(static_cast<const char*>(carriageReturn) - bytes)
             : beforeLineFeed;
}

bool IniScanner::NamesAnotherSection(const char* bytes, size_t from, size_t count) const {
  // The name's first letter decides most headers: it is compared as the
  // section's matcher compares it, after the blanks the matcher passes over.
  while (from < count && IsFileBlank(static_cast<unsigned char>(bytes[from]))) ++from;
  if (from == count || section_.length == 0) return false;
  const unsigned char c = static_cast<unsigned char>(bytes[from]);
  if (c == ']' || IsLineBreak(static_cast<char>(c))) return false;
  return FoldCase(c) != FoldCase(static_cast<unsigned char>(section_.text[0]));
}

size_t IniScanner::SkipToHeader(const char* bytes, size_t from, size_t count) {
  const size_t begin = from;
  for (;;) {
    const void* found = memchr(bytes + from, '[', count - from);
    if (found == nullptr) break;
    const size_t bracket = static_cast<size_t>(static_cast<const char*>(found) - bytes);
    // A header when only blanks stand between the line's start and it.
    size_t start = bracket;
    while (start > begin && IsFileBlank(static_cast<unsigned char>(bytes[start - 1]))) --start;
    if ((start == begin || IsLineBreak(bytes[start - 1])) &&
        !NamesAnotherSection(bytes, bracket + 1, count)) {
      if (start != begin) line_.start = consumed_ + static_cast<off_t>(start - begin);
      consumed_ += static_cast<off_t>(start - begin);
      return start;
    }
    from = bracket + 1;
  }
  // No header in the rest of the piece. Its last line goes on in the next
  // piece: still a candidate when it is blank so far, else a line to pass
  // over to its end.
  size_t lastStart = count;
  while (lastStart > begin && !IsLineBreak(bytes[lastStart - 1])) --lastStart;
  if (lastStart != begin) line_.start = consumed_ + static_cast<off_t>(lastStart - begin);
  for (size_t at = lastStart; at < count; ++at) {
    if (!IsFileBlank(static_cast<unsigned char>(bytes[at]))) {
      line_.kind = IniLine::Kind::kKey;
      part_ = Part::kRest;
      break;
    }
  }
  consumed_ += static_cast<off_t>(count - begin);
  return count;
}

void IniScanner::Finish(LineSink& sink) {
  if (afterCR_) {
    afterCR_ = false;
    EndLine(crAt_, "\r", 1, sink);
  } else if (line_.kind != IniLine::Kind::kBlank) {
    EndLine(consumed_, "", 0, sink);
  }
}

bool IniScanner::EndLine(off_t contentEnd, const char* lineEnd, off_t length, LineSink& sink) {
  line_.contentEnd = contentEnd;
  line_.end = contentEnd + length;
  line_.lineEnd = lineEnd;
  line_.sectionMatches = line_.kind == IniLine::Kind::kSection && sectionMatcher_.Matches();
  if (keyLineTakenWhole_) {
    keyLineTakenWhole_ = false;
  } else {
    line_.keyIndex = -1;
    if (line_.kind == IniLine::Kind::kKey && matchKeys_) {
      for (uint32_t i = 0; i < keyCount_ && line_.keyIndex < 0; ++i) {
        if (keyMatchers_[i].Matches()) line_.keyIndex = static_cast<int>(i);
      }
    }
  }
  const bool more = sink.OnLine(line_);
  line_ = IniLine{};
  line_.start = contentEnd + length;
  part_ = Part::kStart;
  return more;
}

size_t IniScanner::TakeKeyLine(const char* bytes, size_t from, size_t count) {
  // The blanks before the line's first character change nothing but the
  // count of bytes consumed.
  size_t first = from;
  while (first < count && IsFileBlank(static_cast<unsigned char>(bytes[first]))) ++first;
  consumed_ += static_cast<off_t>(first - from);
  if (first == count) return first;
  const char c = bytes[first];
  if (c == '[' || c == ';' || IsLineBreak(c)) return first;
  const size_t end = first + DistanceToLineBreak(bytes + first, count - first);
  if (end == count) return first;  // the line goes on in the next piece
  // The whole key line is in the piece: the same places the matchers and
  // Take() find a byte at a time, found with memchr and one compare per key.
  const off_t base = consumed_ - static_cast<off_t>(first);
  line_.kind = IniLine::Kind::kKey;
  const void* equals = memchr(bytes + first, '=', end - first);
  const size_t nameStop =
      equals != nullptr ? static_cast<size_t>(static_cast<const char*>(equals) - bytes) : end;
  size_t nameEnd = nameStop;
  while (nameEnd > first && IsFileBlank(static_cast<unsigned char>(bytes[nameEnd - 1]))) --nameEnd;
  line_.nameEnd = base + static_cast<off_t>(nameEnd);
  const Name name{bytes + first, nameEnd - first};
  line_.keyIndex = -1;
  for (uint32_t i = 0; i < keyCount_ && line_.keyIndex < 0; ++i) {
    if (SameName(name, keys_[i])) line_.keyIndex = static_cast<int>(i);
  }
  keyLineTakenWhole_ = true;
  if (equals != nullptr) {
    line_.hasEquals = true;
    size_t value = nameStop + 1;
    line_.valueStart = line_.valueEnd = base + static_cast<off_t>(value);
    line_.valueLast = 0;
    while (value < end && IsFileBlank(static_cast<unsigned char>(bytes[value]))) ++value;
    if (value < end) {
      line_.valueStart = base + static_cast<off_t>(value);
      // The Win32 functions see the value as a C string: a NUL ends it,
      // blanks before the NUL included.
      const void* nul = memchr(bytes + value, '\0', end - value);
      const size_t stop =
          nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : end;
      size_t last = stop;
      while (last > value && IsFileBlank(static_cast<unsigned char>(bytes[last - 1]))) --last;
      if (last > value) line_.valueLast = static_cast<unsigned char>(bytes[last - 1]);
      line_.valueEnd = base + static_cast<off_t>(nul != nullptr ? stop : last);
    }
  }
  part_ = Part::kRest;
  consumed_ += static_cast<off_t>(end - first);
  return end;
}

void IniScanner::Take(unsigned char c, off_t at) {
  switch (part_) {
    case Part::kStart:
      if (IsFileBlank(c)) break;
      if (c == '[') {
        line_.kind = IniLine::Kind::kSection;
        part_ = Part::kSectionName;
        sectionMatcher_.Start(section_);
        break;
      }
      if (c == ';') {
        line_.kind = IniLine::Kind::kComment;
        part_ = Part::kRest;
        break;
      }
      line_.kind = IniLine::Kind::kKey;
      part_ = Part::kKeyName;
      line_.nameEnd = at;
      if (matchKeys_) {
        for (uint32_t i = 0; i < keyCount_; ++i) keyMatchers_[i].Start(keys_[i]);
      }
      [[fallthrough]];
    case Part::kKeyName:
      if (c == '=') {
        line_.hasEquals = true;
        line_.valueStart = line_.valueEnd = at + 1;
        line_.valueLast = 0;
        part_ = Part::kValueStart;
      } else {
        if (matchKeys_) {
          for (uint32_t i = 0; i < keyCount_; ++i) keyMatchers_[i].Add(c);
        }
        if (!IsFileBlank(c)) line_.nameEnd = at + 1;
      }
      break;
    case Part::kSectionName:
      if (c == ']') {
        part_ = Part::kRest;
      } else {
        sectionMatcher_.Add(c);
      }
      break;
    case Part::kValueStart:
      if (IsFileBlank(c)) break;
      line_.valueStart = at;
      part_ = Part::kValue;
      [[fallthrough]];
    case Part::kValue:
      if (c == '\0') {
        // The Win32 functions see the value as a C string: it ends here,
        // blanks before the NUL included.
        line_.valueEnd = at;
        part_ = Part::kRest;
      } else if (!IsFileBlank(c)) {
        line_.valueEnd = at + 1;
        line_.valueLast = c;
      }
      break;
    case Part::kRest:
      break;
  }
}

// --- LayoutBuilder ----------------------------------------------------------------

bool LayoutBuilder::OnLine(const IniLine& line) {
  // The file's first line end, for new lines: a lone CR is not taken.
  if (!lineEndKnown_ && strcmp(line.lineEnd, "\r") != 0 && IsLineEnd(line.lineEnd)) {
    layout_->lineEnd = line.lineEnd;
    lineEndKnown_ = true;
  }
  bool inSectionLine = false;
  switch (line.kind) {
    case IniLine::Kind::kBlank:
      break;
    case IniLine::Kind::kSection:
      // A section ends at the next header; later sections of the same name
      // are not read.
      if (inSection_) return false;
      if (!sectionPassed_ && line.sectionMatches) {
        inSection_ = sectionPassed_ = true;
        layout_->sectionFound = true;
        scanner_.MatchKeys(true);
        inSectionLine = true;
      }
      break;
    case IniLine::Kind::kKey:
      if (!inSection_) break;
      inSectionLine = true;
      if (line.keyIndex >= 0 && !layout_->keys[line.keyIndex].found) {
        layout_->keys[line.keyIndex] =
            KeyPlace{true,          line.hasEquals, line.nameEnd,   line.valueStart,
                     line.valueEnd, line.valueLast, line.contentEnd};
        ++found_;
      }
      break;
    case IniLine::Kind::kComment:
      inSectionLine = inSection_;
      break;
  }
  // The section's last line that is not blank so far.
  if (inSectionLine) {
    layout_->sectionEnd = line.end;
    layout_->sectionEndTerminated = IsLineEnd(line.lineEnd);
  }
  // Before the section, once the file's line end is known, only headers
  // matter.
  scanner_.HeadersOnly(lineEndKnown_ && !inSection_);
  return found_ < keyCount_;
}

void LayoutBuilder::Finish(off_t size, unsigned char lastByte) {
  layout_->size = size;
  layout_->endsWithLineEnd = lastByte == '\r' || lastByte == '\n';
}

void ScanText(const char* text, size_t size, Name section, const Name* keys, uint32_t keyCount,
              SectionLayout* layout) {
  *layout = SectionLayout{};
  IniScanner scanner(section, keys, keyCount);
  LayoutBuilder builder(scanner, keyCount, layout);
  if (!scanner.Feed(text, size, builder)) return;
  scanner.Finish(builder);
  builder.Finish(static_cast<off_t>(size),
                 size > 0 ? static_cast<unsigned char>(text[size - 1]) : 0);
}

}  // namespace ini
}  // namespace platform
}  // namespace kavri

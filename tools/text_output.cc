/*
 * Formats what the commands print. Table keeps its rows until Print, because the column widths are
 * known only once all rows are in. JsonWriter writes straight to the stream and keeps just a stack
 * of open levels and a flag for a pending key; each value passes through BeforeValue, which places
 * the comma, so Begin and End calls must pair up and a Key must be followed by its value.
 * Utf8SequenceLength serves both the JSON escaping and IsUtf8.
 */
#include "text_output.h"

#include <algorithm>
#include <ctime>

#include "host_system.h"

namespace kavri {
namespace tool {

namespace {

// The length of the well-formed UTF-8 sequence at `text`, or 0.
size_t Utf8SequenceLength(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  // The chain above gives 3 to the leads 0xF5 to 0xFF as well, as they fail the first test and
  // pass the second; no UTF-8 sequence begins with them. Continuation bytes, 0xC0 and 0xC1 already
  // came out as 0.
  if (lead >= 0xF5) length = 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  // No overlong forms, surrogates or code points past U+10FFFF.
  unsigned char second = byte(at + 1);
  if (lead == 0xE0 && second < 0xA0) return 0;
  if (lead == 0xED && second >= 0xA0) return 0;
  if (lead == 0xF0 && second < 0x90) return 0;
  if (lead == 0xF4 && second >= 0x90) return 0;
  return length;
}

}  // namespace

void Table::AddRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }

void Table::AlignRight(size_t column) { rightAligned_.push_back(column); }

void Table::Print(std::ostream& out) const {
  std::vector<size_t> widths;
  for (const auto& row : rows_) {
    // Rows may have different lengths: a longer one adds columns, a shorter one simply ends early.
    if (row.size() > widths.size()) widths.resize(row.size(), 0);
    for (size_t column = 0; column < row.size(); ++column) {
      widths[column] = std::max(widths[column], row[column].size());
    }
  }
  for (const auto& row : rows_) {
    std::string line;
    for (size_t column = 0; column < row.size(); ++column) {
      if (column > 0) line += "  ";
      const std::string padding(widths[column] - row[column].size(), ' ');
      bool right =
          std::find(rightAligned_.begin(), rightAligned_.end(), column) != rightAligned_.end();
      line += right ? padding + row[column] : row[column] + padding;
    }
    // In a line of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
  }
}

void JsonWriter::BeforeValue() {
  // The value after a key takes no comma, as Key already placed it before the name: the second
  // member of an object is written as comma, name, colon, value.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!firstInLevel_.empty()) {
    if (!firstInLevel_.back()) out_ << ',';
    firstInLevel_.back() = false;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  out_ << '{';
  firstInLevel_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  // Closing writes no comma; the level outside was marked as non-empty when this object began.
  firstInLevel_.pop_back();
  out_ << '}';
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  out_ << '[';
  firstInLevel_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  firstInLevel_.pop_back();
  out_ << ']';
  return *this;
}

JsonWriter& JsonWriter::Key(const std::string& name) {
  // Goes through String for the escaping and the comma; the flag must be set after it, or String
  // would take the name for the value.
  String(name);
  out_ << ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(const std::string& text) {
  BeforeValue();
  static const char kHex[] = "0123456789abcdef";
  out_ << '"';
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Texts from the files may be in a Windows code page: a byte that is
      // not part of valid UTF-8 is written as the character of that value,
      // so the output stays valid JSON.
      size_t length = Utf8SequenceLength(text, i);
      if (length > 0) {
        out_.write(text.data() + i, static_cast<std::streamsize>(length));
        i += length;
      } else {
        out_ << "\\u00" << kHex[c >> 4] << kHex[c & 0xF];
        ++i;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      out_ << '\\' << static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out_ << "\\u00" << kHex[c >> 4] << kHex[c & 0xF];
    } else {
      out_ << static_cast<char>(c);
    }
    ++i;
  }
  out_ << '"';
  return *this;
}

JsonWriter& JsonWriter::Number(uint64_t value) {
  BeforeValue();
  out_ << value;
  return *this;
}

JsonWriter& JsonWriter::Integer(int64_t value) {
  BeforeValue();
  out_ << value;
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ << (value ? "true" : "false");
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ << "null";
  return *this;
}

bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string HexText(const uint8_t* bytes, size_t count) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0xF];
  }
  return text;
}

std::string LocalDateTime(uint32_t seconds) {
  std::tm local;
  char text[32];
  // A time that cannot be converted, or does not fit the text, gives "?".
  if (!CalendarTime(seconds, true, &local) ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) {
    return "?";
  }
  return text;
}

}  // namespace tool
}  // namespace kavri

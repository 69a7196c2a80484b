/*
 * Reads a JSON text into a tree of JsonValue and hands out its parts by kind. JsonValue::Parse
 * runs a JsonParser, which goes over the text once from left to right, one function per piece of
 * the grammar, sharing the offset at_. The parser is strict: the first thing out of place ends it
 * with a std::runtime_error that names the offset, so no partial tree comes back. The accessors
 * below are as strict: asking a value for another kind, or for a member or item it lacks, throws
 * instead of giving a default.
 */
#include "json_value.h"

#include <stdexcept>

namespace kavri {
namespace test {

class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : text_(text) {}

  JsonValue ParseDocument() {
    JsonValue value = ParseValue();
    SkipBlanks();
    if (at_ != text_.size()) Fail("text after the value");
    return value;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("invalid JSON at offset " + std::to_string(at_) + ": " + what);
  }

  void SkipBlanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // Throws at the end of the text, so after a Peek text_[at_] can be read without another check of
  // the bounds.
  char Peek() {
    if (at_ >= text_.size()) Fail("unexpected end");
    return text_[at_];
  }

  void Take(char expected) {
    if (Peek() != expected) Fail(std::string("expected '") + expected + "'");
    ++at_;
  }

  // Does not look at what follows the word: of "truex" it takes "true", and the x fails in the
  // caller, which expects a comma, a closing bracket or the end.
  void TakeWord(const char* word) {
    for (const char* c = word; *c != '\0'; ++c) Take(*c);
  }

  // Calls itself for members and items, and leaves at_ just past the value. For null no kind is
  // set: the value stays as it was constructed.
  JsonValue ParseValue() {
    SkipBlanks();
    JsonValue value;
    char c = Peek();
    if (c == '{') {
      value.kind_ = JsonValue::Kind::kObject;
      ++at_;
      SkipBlanks();
      // The empty object is settled before the loop, because the loop demands a key. For that
      // reason a comma before the closing brace fails too.
      if (Peek() == '}') {
        ++at_;
        return value;
      }
      for (;;) {
        SkipBlanks();
        std::string key = ParseString();
        SkipBlanks();
        Take(':');
        // Checked before the assignment below, which would silently replace the earlier value.
        if (value.members_.count(key) != 0) Fail("duplicate key " + key);
        value.members_[key] = ParseValue();
        SkipBlanks();
        if (Peek() == '}') break;
        Take(',');
      }
      ++at_;
    } else if (c == '[') {
      value.kind_ = JsonValue::Kind::kArray;
      ++at_;
      SkipBlanks();
      if (Peek() == ']') {
        ++at_;
        return value;
      }
      for (;;) {
        value.items_.push_back(ParseValue());
        SkipBlanks();
        if (Peek() == ']') break;
        Take(',');
      }
      ++at_;
    } else if (c == '"') {
      value.kind_ = JsonValue::Kind::kString;
      value.text_ = ParseString();
    } else if (c == 't' || c == 'f') {
      value.kind_ = JsonValue::Kind::kBool;
      value.boolean_ = c == 't';
      TakeWord(c == 't' ? "true" : "false");
    } else if (c == 'n') {
      TakeWord("null");
    } else {
      // Whatever starts no other kind lands here, so a stray character, such as the bracket in
      // "[1,]", is reported as "a number expected".
      value.kind_ = JsonValue::Kind::kNumber;
      // Kept as text, not as a double, so that large integers lose no digits before Uint reads
      // them.
      value.text_ = ParseNumber();
    }
    return value;
  }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  std::string ParseNumber() {
    size_t start = at_;
    if (Peek() == '-') ++at_;
    if (!IsDigit(Peek())) Fail("a number expected");
    // A leading zero stands alone: "012" ends after the 0, and the 1 then fails in the caller.
    if (text_[at_] == '0') {
      ++at_;
    } else {
      while (at_ < text_.size() && IsDigit(text_[at_])) ++at_;
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (!IsDigit(Peek())) Fail("digits after the point expected");
      while (at_ < text_.size() && IsDigit(text_[at_])) ++at_;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (Peek() == '+' || Peek() == '-') ++at_;
      if (!IsDigit(Peek())) Fail("exponent digits expected");
      while (at_ < text_.size() && IsDigit(text_[at_])) ++at_;
    }
    return text_.substr(start, at_ - start);
  }

  unsigned ParseHex4() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = Peek();
      int digit = IsDigit(c)             ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) Fail("four hex digits expected");
      value = value * 16 + static_cast<unsigned>(digit);
      ++at_;
    }
    return value;
  }

  // Expects a code point up to 0x10FFFF that is no surrogate, which ParseString sees to. 0xE9, for
  // example, becomes 0xC3 0xA9.
  static void AppendUtf8(unsigned code, std::string* out) {
    if (code < 0x80) {
      *out += static_cast<char>(code);
    } else if (code < 0x800) {
      *out += static_cast<char>(0xC0 | (code >> 6));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      *out += static_cast<char>(0xE0 | (code >> 12));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (code >> 18));
      *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // The length of a well-formed UTF-8 sequence starting at the offset.
  size_t Utf8Length() {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text_[i]); };
    unsigned char lead = byte(at_);
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms, and
    // from 0xF5 on the code would lie above 0x10FFFF.
    size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || at_ + length > text_.size()) Fail("not UTF-8");
    for (size_t i = 1; i < length; ++i) {
      if ((byte(at_ + i) & 0xC0) != 0x80) Fail("not UTF-8");
    }
    unsigned char second = byte(at_ + 1);
    // Limits that the lead byte alone cannot show: after 0xE0 and 0xF0 overlong forms, after 0xED
    // surrogates (ED A0 80 would be 0xD800), after 0xF4 codes above 0x10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
      Fail("not UTF-8");
    }
    return length;
  }

  std::string ParseString() {
    Take('"');
    std::string out;
    for (;;) {
      unsigned char c = static_cast<unsigned char>(Peek());
      if (c == '"') {
        ++at_;
        return out;
      }
      if (c < 0x20) Fail("a control character in a string");
      if (c >= 0x80) {
        size_t length = Utf8Length();
        out.append(text_, at_, length);
        at_ += length;
        continue;
      }
      ++at_;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      char escape = Peek();
      ++at_;
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned code = ParseHex4();
          if (code >= 0xD800 && code <= 0xDBFF) {
            // A high surrogate must be followed at once by a second escape with the low one. D83D
            // and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            TakeWord("\\u");
            unsigned low = ParseHex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail("a lone surrogate");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            Fail("a lone surrogate");
          }
          AppendUtf8(code, &out);
          break;
        }
        default:
          Fail("an unknown escape");
      }
    }
  }

  // Not a copy: the text must outlive the parser, as it does in Parse.
  const std::string& text_;
  size_t at_ = 0;
};

JsonValue JsonValue::Parse(const std::string& text) { return JsonParser(text).ParseDocument(); }

void JsonValue::Expect(Kind kind) const {
  if (kind_ != kind) throw std::runtime_error("a JSON value of another kind");
}

bool JsonValue::Has(const std::string& key) const {
  Expect(Kind::kObject);
  return members_.count(key) != 0;
}

bool JsonValue::Bool() const {
  Expect(Kind::kBool);
  return boolean_;
}

uint64_t JsonValue::Uint() const {
  Expect(Kind::kNumber);
  // std::stoull alone would wrap "-1" around and read "1.5" as 1. Digits too large for 64 bits
  // pass here and make it throw std::out_of_range.
  if (text_.find_first_not_of("0123456789") != std::string::npos) {
    throw std::runtime_error("not an unsigned integer: " + text_);
  }
  return std::stoull(text_);
}

const std::string& JsonValue::String() const {
  Expect(Kind::kString);
  return text_;
}

const std::vector<JsonValue>& JsonValue::Items() const {
  Expect(Kind::kArray);
  return items_;
}

const JsonValue& JsonValue::operator[](const std::string& key) const {
  Expect(Kind::kObject);
  // find, since the map's own operator[] would insert a missing key and cannot be used on a const
  // map.
  auto found = members_.find(key);
  if (found == members_.end()) throw std::runtime_error("no JSON member " + key);
  return found->second;
}

const JsonValue& JsonValue::operator[](size_t index) const {
  Expect(Kind::kArray);
  if (index >= items_.size()) throw std::runtime_error("no JSON item " + std::to_string(index));
  return items_[index];
}

}  // namespace test
}  // namespace kavri

// What the commands print: aligned tables for people, JSON for scripts, and
// the texts of bytes and times that both use.
#ifndef KAVRI_TOOLS_TEXT_OUTPUT_H_
#define KAVRI_TOOLS_TEXT_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kavri {
namespace tool {

// Columns as wide as their widest cell, two spaces apart, no trailing
// blanks. A header is just the first row.
class Table {
 public:
  void AddRow(std::vector<std::string> cells);
  // Numbers read best aligned on their last digit.
  void AlignRight(size_t column);
  void Print(std::ostream& out) const;

 private:
  std::vector<std::vector<std::string>> rows_;
  std::vector<size_t> rightAligned_;
};

// Writes one JSON value as it is built, with the commas in their places.
class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(const std::string& name);
  JsonWriter& String(const std::string& text);
  JsonWriter& Number(uint64_t value);
  JsonWriter& Integer(int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

 private:
  void BeforeValue();
  std::ostream& out_;
  std::vector<bool> firstInLevel_;
  bool afterKey_ = false;
};

// Whether the text is well-formed UTF-8.
bool IsUtf8(const std::string& text);

// Lower-case hexadecimal, two digits per byte.
std::string HexText(const uint8_t* bytes, size_t count);

// Seconds since 1970-01-01 UTC as the local "YYYY-MM-DD hh:mm:ss".
std::string LocalDateTime(uint32_t seconds);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_TEXT_OUTPUT_H_

// A strict JSON reader for the tests: the tool's --json output must parse
// back as a whole (UTF-8, no trailing text), or the test fails.
#ifndef KAVRI_TESTS_TOOL_JSON_VALUE_H_
#define KAVRI_TESTS_TOOL_JSON_VALUE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kavri {
namespace test {

class JsonValue {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }
  bool Has(const std::string& key) const;

  // Each throws std::runtime_error when the value is of another kind, or the
  // key or index is missing.
  bool Bool() const;
  uint64_t Uint() const;  // a number without fraction or exponent
  const std::string& String() const;
  const std::vector<JsonValue>& Items() const;
  const JsonValue& operator[](const std::string& key) const;
  const JsonValue& operator[](size_t index) const;

  // Throws std::runtime_error, naming the offset, on any text that is not
  // exactly one JSON value with blanks around it.
  static JsonValue Parse(const std::string& text);

 private:
  friend class JsonParser;
  void Expect(Kind kind) const;

  Kind kind_ = Kind::kNull;
  bool boolean_ = false;
  std::string text_;  // a string's value, or a number as written
  std::vector<JsonValue> items_;
  std::map<std::string, JsonValue> members_;
};

}  // namespace test
}  // namespace kavri

#endif  // KAVRI_TESTS_TOOL_JSON_VALUE_H_

/*
 * Finds one value by reading an INI file line by line, without going through the module. Each line
 * is trimmed and then handled as blank or comment, section header or key, and the scan ends at the
 * first matching key or at the header that closes the wanted section.
 */
#include "ini_lookup.h"

#include <fstream>

namespace kavri {
namespace tool {

namespace {

std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool SameName(const std::string& left, const std::string& right) {
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(left[i]) != lower(right[i])) return false;
  }
  return true;
}

}  // namespace

std::string LookUpIniValue(const std::string& path, const std::string& section,
                           const std::string& key) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  bool inSection = false;
  bool sectionSeen = false;
  while (std::getline(in, line)) {
    std::string text = Trimmed(line);
    if (text.empty() || text[0] == ';') continue;
    if (text[0] == '[') {
      // Only the first section of the name counts, as for the module.
      if (inSection) return "";
      // For "[Last]" end is 5, so 4 characters are taken from position 1. Without a "]" end is
      // npos, and substr takes the rest of the line.
      size_t end = text.find(']');
      inSection = !sectionSeen && SameName(Trimmed(text.substr(1, end - 1)), section);
      sectionSeen = sectionSeen || inSection;
      continue;
    }
    size_t equals = text.find('=');
    if (inSection && equals != std::string::npos &&
        SameName(Trimmed(text.substr(0, equals)), key)) {
      // Only the first "=" splits the line: "a=b=c" gives "b=c".
      return Trimmed(text.substr(equals + 1));
    }
  }
  return "";
}

}  // namespace tool
}  // namespace kavri

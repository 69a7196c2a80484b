// Looks one value up in an INI file, read directly: enough to tell whether
// the installation has a stored value that the module could not give back.
#ifndef KAVRI_TOOLS_INI_LOOKUP_H_
#define KAVRI_TOOLS_INI_LOOKUP_H_

#include <string>

namespace kavri {
namespace tool {

// The value of the first `key` in the first section `section` (names
// compared without regard to case, blanks around names and values dropped),
// or "" when the file, the section or the key is missing.
std::string LookUpIniValue(const std::string& path, const std::string& section,
                           const std::string& key);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_INI_LOOKUP_H_

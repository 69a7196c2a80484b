// A value of one of the installation's INI files as it is stored, read as
// the module reads its data files: through the module's own platform layer
// (the Win32 profile functions on Windows, the module's reader on POSIX,
// with their rules for names, blanks, quotes, comments and duplicates), so
// that the tool and the module never disagree on what is stored.
#ifndef KAVRI_TOOLS_STORED_VALUE_H_
#define KAVRI_TOOLS_STORED_VALUE_H_

#include <string>

namespace kavri {
namespace tool {

// The value of `key` in `section` of the INI file at `path`, cut to 2047
// characters as the module cuts a stored password; "" when the file, the
// section or the key is missing, or the value is empty. False, with the
// reason, when the file is there but could not be read.
bool ReadStoredValue(const std::string& path, const std::string& section, const std::string& key,
                     std::string* value, std::string* why);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_STORED_VALUE_H_

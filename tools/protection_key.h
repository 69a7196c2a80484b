// The user's protection key of the POSIX module, looked at with the rules by
// which the module refuses it: the reasons why a password cannot be read or
// saved there.
#ifndef KAVRI_TOOLS_PROTECTION_KEY_H_
#define KAVRI_TOOLS_PROTECTION_KEY_H_

#include <string>
#include <vector>

namespace kavri {
namespace tool {

struct ProtectionKeyReport {
  bool applies = false;  // false on Windows: the system keeps the key
  std::string directory;
  std::string file;
  bool present = false;
  std::string mode;                    // of the file, as "0600"
  std::vector<std::string> problems;   // each a reason the module refuses it
  std::vector<std::string> leftovers;  // protect.key.new of a creator killed on the way
};

ProtectionKeyReport InspectProtectionKey();

// The problems in one sentence with what to do, or "" when there are none.
std::string KeyAdvice(const ProtectionKeyReport& report);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_PROTECTION_KEY_H_

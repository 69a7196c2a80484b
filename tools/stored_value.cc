#include "stored_value.h"

#include "module_files.h"
#include "platform/platform.h"
#include "secret_input.h"

namespace kavri {
namespace tool {

bool ReadStoredValue(const std::string& path, const std::string& section, const std::string& key,
                     std::string* value, std::string* why) {
  // As large as the buffer in which the module reads the stored password.
  char text[2048];
  platform::ProfileRequest request = {key.c_str(), text, sizeof text, 0,
                                      platform::ProfileRead::kMissing};
  platform::Status status;
  const bool read = platform::ReadProfileValues(section.c_str(), &request, 1, path.c_str(),
                                                &status) != platform::ProfileRead::kFailed;
  if (read) {
    value->assign(text);
  } else {
    *why = "cannot read " + path + ": " + SystemReason(status);
  }
  // The value may be a protected password: no copy is left behind.
  WipeSecret(text, sizeof text);
  return read;
}

}  // namespace tool
}  // namespace kavri

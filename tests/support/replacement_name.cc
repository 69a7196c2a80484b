// The new file a write builds, named by the module's own platform layer: a
// file of its own, so that only the programs that ask for it link the layer.
#include <filesystem>

#include "platform/platform.h"
#include "support/test_files.h"

namespace kavri {
namespace test {

std::string ReplacementName(const std::string& path) {
  char replacement[4200];
  return platform::ReplacementPathOf(path.c_str(), replacement, sizeof replacement) ? replacement
                                                                                    : "";
}

std::string ReplacementFileName(const std::string& path) {
  return std::filesystem::path(ReplacementName(path)).filename().string();
}

}  // namespace test
}  // namespace kavri

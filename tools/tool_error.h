// The tool's exit codes, and the error that ends a command with one of them
// and a message for standard error.
#ifndef KAVRI_TOOLS_TOOL_ERROR_H_
#define KAVRI_TOOLS_TOOL_ERROR_H_

#include <stdexcept>
#include <string>

namespace kavri {
namespace tool {

constexpr int kExitSuccess = 0;
// The module was asked and answered 0 (or made no component).
constexpr int kExitOperationFailed = 1;
// Bad input, or no usable module: nothing was asked of the module.
constexpr int kExitBadInput = 2;

class ToolError : public std::runtime_error {
 public:
  ToolError(int exitCode, const std::string& message)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int ExitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

inline ToolError BadInput(const std::string& message) { return ToolError(kExitBadInput, message); }

inline ToolError OperationFailed(const std::string& message) {
  return ToolError(kExitOperationFailed, message);
}

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_TOOL_ERROR_H_

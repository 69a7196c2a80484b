// Catches the module's diagnostic lines while it is alive: on Windows the
// texts raised by OutputDebugStringA (a vectored exception handler for
// DBG_PRINTEXCEPTION_C), on POSIX what is written to standard error.
// Captures nest: the newest one alive catches the lines.
#ifndef KAVRI_TESTS_SUPPORT_DEBUG_CAPTURE_H_
#define KAVRI_TESTS_SUPPORT_DEBUG_CAPTURE_H_

#include <string>
#include <vector>

namespace kavri {
namespace test {

class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  // Everything caught so far, as one text.
  std::string Text();

  // The texts caught so far, one per debugger output call where the platform
  // keeps them apart (Windows), else split after each newline.
  std::vector<std::string> Lines();

 public:
  struct State;

 private:
  State* state_;
};

}  // namespace test
}  // namespace kavri

#endif  // KAVRI_TESTS_SUPPORT_DEBUG_CAPTURE_H_

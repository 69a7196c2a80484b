// What a request of the system came to: done, or the system's error (errno,
// GetLastError()) taken where the request failed, with the name of the
// call that gave it. The error travels as this value from there to the line
// that reports it: nothing between the two can replace it, as a clean-up's
// call replaces errno.
#ifndef KAVRI_PLATFORM_STATUS_H_
#define KAVRI_PLATFORM_STATUS_H_

#include <cstdint>

namespace kavri {
namespace platform {

class [[nodiscard]] Status {
 public:
  // Done.
  Status() = default;

  // Failed in `call` (a name that lives as long as the module: a literal)
  // with the system's error `code`.
  static Status Failure(const char* call, int32_t code) { return Status(call, code); }

  bool IsOk() const { return call_ == nullptr; }
  // The failed call's name; empty when done.
  const char* Call() const { return call_ != nullptr ? call_ : ""; }
  // The system's error; 0 when done.
  int32_t Code() const { return code_; }

 private:
  Status(const char* call, int32_t code) : call_(call), code_(code) {}

  const char* call_ = nullptr;
  int32_t code_ = 0;
};

}  // namespace platform
}  // namespace kavri

#endif  // KAVRI_PLATFORM_STATUS_H_

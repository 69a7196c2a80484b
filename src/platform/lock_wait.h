// The pace of the retries of a lock that another holds: short sleeps at
// first, since an honest holder lets go within milliseconds, growing to a
// few milliseconds, until kLockWaitMilliseconds have been slept in all. Every
// wait for a lock of the module's goes this way, on every system.
#ifndef KAVRI_PLATFORM_LOCK_WAIT_H_
#define KAVRI_PLATFORM_LOCK_WAIT_H_

#include <cstdint>

#include "platform/limits.h"
#include "platform/platform.h"

namespace kavri {
namespace platform {

class LockWait {
 public:
  // Sleeps before the next attempt; false, without sleeping, once the wait
  // has run its course.
  bool Next() {
    if (slept_ >= kLockWaitMilliseconds) return false;
    SleepMilliseconds(step_);
    slept_ += step_;
    if (step_ < kLongestStepMilliseconds) step_ *= 2;
    return true;
  }

 private:
  static constexpr uint32_t kLongestStepMilliseconds = 8;
  uint32_t step_ = 1;
  uint32_t slept_ = 0;
};

}  // namespace platform
}  // namespace kavri

#endif  // KAVRI_PLATFORM_LOCK_WAIT_H_

// What the fault seam makes of each call, the same on every system: the
// calls counted, the one planned to fail, the failures from a point on, the
// write after a short one, the end of the process. Each system's seam turns
// the fault into its own error and ends the process its own way.
#ifndef KAVRI_TESTS_SUPPORT_FAULT_PLAN_H_
#define KAVRI_TESTS_SUPPORT_FAULT_PLAN_H_

#include <cstddef>
#include <string>
#include <vector>

#include "support/fault_seam.h"

namespace kavri {
namespace test {

enum class Action { kRun, kFail, kShortWrite };

struct FaultPlan {
  // Counts the call and decides what becomes of it; a call that fails or is
  // cut short fails with `*cause`. At the call planned for it,
  // `endProcess` ends the process.
  Action Decide(const char* name, bool writes, void (*endProcess)(), Fault* cause);

  static constexpr size_t kNone = static_cast<size_t>(-1);

  std::vector<std::string> calls;
  size_t failAt = kNone;
  Fault fault = Fault::kIoError;
  size_t failFrom = kNone;
  size_t endAt = kNone;
  size_t stopAt = kNone;
  void (*stopProcess)() = nullptr;  // stops the process at stopAt, where the system can
  bool shortWritten = false;        // the next write fails for want of space
};

// The plan of the seam that lives; each system's seam keeps it.
FaultPlan& ActivePlan();

}  // namespace test
}  // namespace kavri

#endif  // KAVRI_TESTS_SUPPORT_FAULT_PLAN_H_

/*
 * Logs each call by name and picks its outcome from the active plan; a call's index is its place
 * in that log, so resetting the plan restarts the count at 0.
 */
#include "support/fault_plan.h"

namespace kavri {
namespace test {

Action FaultPlan::Decide(const char* name, bool writes, void (*endProcess)(), Fault* cause) {
  const size_t index = calls.size();
  calls.push_back(name);
  if (index == endAt) endProcess();
  if (index == stopAt && stopProcess != nullptr) stopProcess();
  // Tested before failAt, so from failFrom on the cause is an I/O error whatever single fault is
  // planned.
  if (index >= FaultSeam::kRunawayCalls || index >= failFrom) {
    *cause = Fault::kIoError;
    return Action::kFail;
  }
  // With a short write planned at call 4, a non-writing call 5 still runs and a write at 6 fails.
  if (writes && shortWritten) {
    shortWritten = false;
    *cause = Fault::kNoSpace;
    return Action::kFail;
  }
  if (index != failAt) return Action::kRun;
  *cause = fault;
  if (fault == Fault::kShortWrite) {
    shortWritten = true;
    return Action::kShortWrite;
  }
  return Action::kFail;
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kIoError:
      return "I/O error";
    case Fault::kNoSpace:
      return "no space";
    case Fault::kInterrupted:
      return "interrupted";
    case Fault::kShortWrite:
      return "short write";
  }
  return "?";
}

void FaultSeam::Reset() { ActivePlan() = FaultPlan{}; }

const std::vector<std::string>& FaultSeam::Calls() const { return ActivePlan().calls; }

void FaultSeam::FailFrom(size_t index) { ActivePlan().failFrom = index; }

void FaultSeam::EndProcessAt(size_t index) { ActivePlan().endAt = index; }

// Call 100000 is the first one failed for this, and it makes the size 100001.
bool FaultSeam::RanAway() const { return ActivePlan().calls.size() > kRunawayCalls; }

}  // namespace test
}  // namespace kavri

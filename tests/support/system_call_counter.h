// The system calls that a piece of work makes, as the kernel sees them:
// every one, whoever makes it (the module, the C library, libsodium), not
// only those that pass through the module's own table.
#ifndef KAVRI_TESTS_SUPPORT_SYSTEM_CALL_COUNTER_H_
#define KAVRI_TESTS_SUPPORT_SYSTEM_CALL_COUNTER_H_

#include <functional>
#include <string>
#include <vector>

namespace kavri {
namespace test {

struct SystemCallCount {
  bool traced = false;             // false: this process may not trace a child
  bool succeeded = false;          // what the work answered
  std::vector<std::string> calls;  // in order, by name
};

// Runs `work` in a child process that this one traces (ptrace), and counts
// the system calls the child makes between two marks around the work: none
// of the test's set-up, nor of the child's start and end. The child works
// on the files the parent left, and its changes stay.
SystemCallCount CountSystemCalls(const std::function<bool()>& work);

}  // namespace test
}  // namespace kavri

#endif  // KAVRI_TESTS_SUPPORT_SYSTEM_CALL_COUNTER_H_

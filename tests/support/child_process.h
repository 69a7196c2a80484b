// Runs the test program again as a child process with one test selected, to
// see what another process of the same host sees. The child finds its
// instructions in an environment variable; a test meant only for children
// skips itself when the variable is missing.
#ifndef KAVRI_TESTS_SUPPORT_CHILD_PROCESS_H_
#define KAVRI_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <string>

namespace kavri {
namespace test {

constexpr char kChildVariable[] = "KAVRI_TEST_CHILD";

// Starts this program with --gtest_filter=<testName> and KAVRI_TEST_CHILD set
// to `instructions`.
class ChildProcess {
 public:
  ChildProcess(const std::string& testName, const std::string& instructions);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for the child; its exit code (0: its test passed).
  int Wait();

  // Ends the child at once, as a crash or a kill would.
  void Kill();

#if !defined(_WIN32)
  // Waits until the child has stopped (SIGSTOP); false when it ended
  // instead.
  bool WaitUntilStopped();
  // Lets a stopped child go on (SIGCONT).
  void Continue();
#endif

 private:
  long long handle_ = -1;
};

// The instructions of this child, or "" in the parent.
std::string ChildInstructions();

}  // namespace test
}  // namespace kavri

#endif  // KAVRI_TESTS_SUPPORT_CHILD_PROCESS_H_

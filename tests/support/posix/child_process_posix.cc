#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_process.h"

namespace kavri {
namespace test {

ChildProcess::ChildProcess(const std::string& testName, const std::string& instructions) {
  std::string filter = "--gtest_filter=" + testName;
  pid_t pid = fork();
  if (pid == 0) {
    setenv(kChildVariable, instructions.c_str(), 1);
    execl("/proc/self/exe", "child", filter.c_str(), "--gtest_brief=1", static_cast<char*>(nullptr));
    _exit(127);
  }
  handle_ = pid;
}

ChildProcess::~ChildProcess() {
  if (handle_ > 0) Wait();
}

int ChildProcess::Wait() {
  if (handle_ <= 0) return -1;
  int status = 0;
  waitpid(static_cast<pid_t>(handle_), &status, 0);
  handle_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ChildProcess::Kill() {
  if (handle_ > 0) kill(static_cast<pid_t>(handle_), SIGKILL);
}

std::string ChildInstructions() {
  const char* value = getenv(kChildVariable);
  return value == nullptr ? "" : value;
}

}  // namespace test
}  // namespace kavri

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "support/child_process.h"

namespace kavri {
namespace test {

ChildProcess::ChildProcess(const std::string& testName, const std::string& instructions) {
  // Everything the child needs is made before the fork: between fork and
  // exec only async-signal-safe calls are allowed while other threads run.
  std::string filter = "--gtest_filter=" + testName;
  std::string variable = std::string(kChildVariable) + "=" + instructions;
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (strncmp(*entry, kChildVariable, strlen(kChildVariable)) != 0) environment.push_back(*entry);
  }
  environment.push_back(&variable[0]);
  environment.push_back(nullptr);
  // The program's own path, read before the fork: under valgrind
  // /proc/self/exe names valgrind's tool, while readlink names the program.
  char executable[4096];
  ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
  executable[length > 0 ? length : 0] = '\0';
  char program[] = "child";
  char brief[] = "--gtest_brief=1";
  char* arguments[] = {program, &filter[0], brief, nullptr};
  pid_t pid = fork();
  if (pid == 0) {
    execve(executable, arguments, environment.data());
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

bool ChildProcess::WaitUntilStopped() {
  if (handle_ <= 0) return false;
  int status = 0;
  if (waitpid(static_cast<pid_t>(handle_), &status, WUNTRACED) < 0) return false;
  if (WIFSTOPPED(status)) return true;
  handle_ = -1;  // it ended: nothing is left to wait for
  return false;
}

void ChildProcess::Continue() {
  if (handle_ > 0) kill(static_cast<pid_t>(handle_), SIGCONT);
}

std::string ChildInstructions() {
  const char* value = getenv(kChildVariable);
  return value == nullptr ? "" : value;
}

}  // namespace test
}  // namespace kavri

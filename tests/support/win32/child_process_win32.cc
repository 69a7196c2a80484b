#include <windows.h>

#include <cstdlib>

#include "support/child_process.h"

namespace kavri {
namespace test {

ChildProcess::ChildProcess(const std::string& testName, const std::string& instructions) {
  char program[MAX_PATH];
  GetModuleFileNameA(nullptr, program, MAX_PATH);
  std::string commandLine =
      std::string("\"") + program + "\" --gtest_filter=" + testName + " --gtest_brief=1";
  // The child inherits the environment; the parent takes the variable back.
  SetEnvironmentVariableA(kChildVariable, instructions.c_str());
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // Under Wine a start now and then fails at once: it is tried again, a
  // little later. A child that never starts is -1.
  for (int attempt = 0; attempt < 3 && handle_ == -1; ++attempt) {
    if (attempt > 0) Sleep(200);
    if (CreateProcessA(program, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process)) {
      CloseHandle(process.hThread);
      handle_ = reinterpret_cast<long long>(process.hProcess);
    }
  }
  SetEnvironmentVariableA(kChildVariable, nullptr);
}

ChildProcess::~ChildProcess() {
  if (handle_ != -1) Wait();
}

int ChildProcess::Wait() {
  if (handle_ == -1) return -1;
  HANDLE process = reinterpret_cast<HANDLE>(handle_);
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  handle_ = -1;
  return static_cast<int>(code);
}

void ChildProcess::Kill() {
  if (handle_ != -1) TerminateProcess(reinterpret_cast<HANDLE>(handle_), 137);
}

std::string ChildInstructions() {
  char value[4096];
  DWORD length = GetEnvironmentVariableA(kChildVariable, value, sizeof value);
  return length == 0 || length >= sizeof value ? "" : std::string(value, length);
}

}  // namespace test
}  // namespace kavri

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win32/system_calls_win32.h"
#include "support/fault_plan.h"
#include "support/fault_seam.h"

namespace kavri {
namespace test {

namespace {

using platform::win32::RealSystemCalls;
using platform::win32::SystemCallTable;

struct SeamState {
  FaultPlan plan;
  FILETIME now = {};
  DWORD error = ERROR_SUCCESS;  // the error of a failing call
};

SeamState* g_state = nullptr;

// As if killed: nothing after it runs, nothing is cleaned up.
void EndProcess() { TerminateProcess(GetCurrentProcess(), 3); }

// Counts the call and decides what becomes of it.
Action Decide(const char* name, bool writes) {
  Fault cause = Fault::kIoError;
  const Action action = g_state->plan.Decide(name, writes, EndProcess, &cause);
  g_state->error = static_cast<DWORD>(SystemErrorOf(cause));
  return action;
}

// A call that fails has no effect and answers `failed`, with its error.
template <class Result, class Call>
Result Intercept(const char* name, Result failed, Call call) {
  if (Decide(name, false) == Action::kRun) return call();
  SetLastError(g_state->error);
  return failed;
}

// The answer of a call that answers nothing, in the table's rows.
struct NoAnswer {};
constexpr NoAnswer kNoAnswer = {};

template <class Call>
void Intercept(const char* name, NoAnswer, Call call) {
  if (Decide(name, false) == Action::kRun) {
    call();
  } else {
    SetLastError(g_state->error);
  }
}

// Every call of the table, failed or counted under its name.
#define KAVRI_SEAM_CALL(name, failed, parameters, arguments)                             \
  auto WINAPI Intercepted##name parameters->decltype(RealSystemCalls().name arguments) { \
    return Intercept(#name, failed, [&] { return RealSystemCalls().name arguments; });   \
  }
KAVRI_WIN32_SYSTEM_CALLS(KAVRI_SEAM_CALL)
#undef KAVRI_SEAM_CALL

// Those that do more.

// A read that fails has read nothing.
BOOL WINAPI SeamReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read,
                         LPOVERLAPPED overlapped) {
  if (read != nullptr) *read = 0;
  return InterceptedReadFile(file, buffer, count, read, overlapped);
}

// A write may be cut short.
BOOL WINAPI SeamWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written,
                          LPOVERLAPPED overlapped) {
  if (written != nullptr) *written = 0;
  switch (Decide("WriteFile", true)) {
    case Action::kRun:
      return RealSystemCalls().WriteFile(file, buffer, count, written, overlapped);
    case Action::kShortWrite:
      if (count / 2 > 0) {
        return RealSystemCalls().WriteFile(file, buffer, count / 2, written, overlapped);
      }
      break;
    case Action::kFail:
      break;
  }
  SetLastError(g_state->error);
  return FALSE;
}

// A close that fails has closed the handle all the same: no handle leaks.
BOOL WINAPI SeamCloseHandle(HANDLE object) {
  Action action = Decide("CloseHandle", false);
  BOOL closed = RealSystemCalls().CloseHandle(object);
  if (action == Action::kRun) return closed;
  SetLastError(g_state->error);
  return FALSE;
}

// As a close: a release that fails has released the mutex all the same.
BOOL WINAPI SeamReleaseMutex(HANDLE mutex) {
  Action action = Decide("ReleaseMutex", false);
  BOOL released = RealSystemCalls().ReleaseMutex(mutex);
  if (action == Action::kRun) return released;
  SetLastError(g_state->error);
  return FALSE;
}

// The clock cannot fail: it is counted and gives the time set.
void WINAPI SeamGetSystemTimeAsFileTime(LPFILETIME now) {
  Decide("GetSystemTimeAsFileTime", false);
  *now = g_state->now;
}

// A wait that fails returns at once.
void WINAPI SeamSleep(DWORD milliseconds) {
  if (Decide("Sleep", false) == Action::kRun) RealSystemCalls().Sleep(milliseconds);
}

SystemCallTable MakeSeamCalls() {
  SystemCallTable calls = {};
#define KAVRI_SEAM_ENTRY(name, failed, parameters, arguments) calls.name = Intercepted##name;
  KAVRI_WIN32_SYSTEM_CALLS(KAVRI_SEAM_ENTRY)
#undef KAVRI_SEAM_ENTRY
  calls.ReadFile = SeamReadFile;
  calls.WriteFile = SeamWriteFile;
  calls.CloseHandle = SeamCloseHandle;
  calls.ReleaseMutex = SeamReleaseMutex;
  calls.GetSystemTimeAsFileTime = SeamGetSystemTimeAsFileTime;
  calls.Sleep = SeamSleep;
  return calls;
}

FILETIME FileTimeOf(int64_t seconds) {
  // 1970-01-01 in FILETIME's 100-nanosecond steps since 1601-01-01.
  ULARGE_INTEGER steps;
  steps.QuadPart = static_cast<ULONGLONG>(seconds * 10000000 + 116444736000000000);
  FILETIME time;
  time.dwLowDateTime = steps.LowPart;
  time.dwHighDateTime = steps.HighPart;
  return time;
}

}  // namespace

FaultPlan& ActivePlan() { return g_state->plan; }

FaultSeam::FaultSeam() {
  if (g_state != nullptr) abort();  // one seam at a time
  g_state = new SeamState;
  RealSystemCalls().GetSystemTimeAsFileTime(&g_state->now);
  platform::win32::SystemCalls() = MakeSeamCalls();
}

FaultSeam::~FaultSeam() {
  platform::win32::SystemCalls() = RealSystemCalls();
  delete g_state;
  g_state = nullptr;
}

std::vector<Fault> FaultSeam::FaultsFor(const std::string& name) {
  // The clock and the sleep cannot fail; no Win32 call is interrupted.
  if (name == "GetSystemTimeAsFileTime" || name == "Sleep") return {};
  std::vector<Fault> faults = {Fault::kIoError, Fault::kNoSpace};
  if (name == "WriteFile") faults.push_back(Fault::kShortWrite);
  return faults;
}

int32_t SystemErrorOf(Fault fault) {
  return fault == Fault::kIoError ? ERROR_IO_DEVICE : ERROR_DISK_FULL;
}

void FaultSeam::FailCall(size_t index, Fault fault) {
  if (fault == Fault::kInterrupted) {
    fprintf(stderr, "FaultSeam: no Win32 call is interrupted\n");
    abort();
  }
  g_state->plan.failAt = index;
  g_state->plan.fault = fault;
}

void FaultSeam::SetTime(int64_t seconds) { g_state->now = FileTimeOf(seconds); }

}  // namespace test
}  // namespace kavri

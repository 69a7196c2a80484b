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
  g_state->error = cause == Fault::kIoError ? ERROR_IO_DEVICE : ERROR_DISK_FULL;
  return action;
}

// A call that fails has no effect and answers `failed`, with its error.
template <class Result, class Call>
Result Intercept(const char* name, Result failed, Call call) {
  if (Decide(name, false) == Action::kRun) return call();
  SetLastError(g_state->error);
  return failed;
}

HANDLE WINAPI SeamCreateFileA(LPCSTR path, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD attributes,
                              HANDLE templateFile) {
  return Intercept("CreateFileA", INVALID_HANDLE_VALUE, [&] {
    return RealSystemCalls().CreateFileA(path, access, share, security, disposition, attributes,
                                         templateFile);
  });
}

BOOL WINAPI SeamReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read,
                         LPOVERLAPPED overlapped) {
  if (read != nullptr) *read = 0;
  return Intercept("ReadFile", FALSE, [&] {
    return RealSystemCalls().ReadFile(file, buffer, count, read, overlapped);
  });
}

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

BOOL WINAPI SeamSetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position,
                                 DWORD method) {
  return Intercept("SetFilePointerEx", FALSE, [&] {
    return RealSystemCalls().SetFilePointerEx(file, distance, position, method);
  });
}

BOOL WINAPI SeamSetEndOfFile(HANDLE file) {
  return Intercept("SetEndOfFile", FALSE, [&] { return RealSystemCalls().SetEndOfFile(file); });
}

BOOL WINAPI SeamGetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  return Intercept("GetFileSizeEx", FALSE,
                   [&] { return RealSystemCalls().GetFileSizeEx(file, size); });
}

BOOL WINAPI SeamFlushFileBuffers(HANDLE file) {
  return Intercept("FlushFileBuffers", FALSE,
                   [&] { return RealSystemCalls().FlushFileBuffers(file); });
}

// A close that fails has closed the handle all the same: no handle leaks.
BOOL WINAPI SeamCloseHandle(HANDLE object) {
  Action action = Decide("CloseHandle", false);
  BOOL closed = RealSystemCalls().CloseHandle(object);
  if (action == Action::kRun) return closed;
  SetLastError(g_state->error);
  return FALSE;
}

BOOL WINAPI SeamCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
  return Intercept("CreateDirectoryA", FALSE,
                   [&] { return RealSystemCalls().CreateDirectoryA(path, security); });
}

DWORD WINAPI SeamGetFileAttributesA(LPCSTR path) {
  return Intercept("GetFileAttributesA", INVALID_FILE_ATTRIBUTES,
                   [&] { return RealSystemCalls().GetFileAttributesA(path); });
}

BOOL WINAPI SeamGetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
  return Intercept("GetFileInformationByHandle", FALSE,
                   [&] { return RealSystemCalls().GetFileInformationByHandle(file, information); });
}

BOOL WINAPI SeamMoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  return Intercept("MoveFileExA", FALSE,
                   [&] { return RealSystemCalls().MoveFileExA(from, to, flags); });
}

BOOL WINAPI SeamDeleteFileA(LPCSTR path) {
  return Intercept("DeleteFileA", FALSE, [&] { return RealSystemCalls().DeleteFileA(path); });
}

DWORD WINAPI SeamGetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue,
                                          LPSTR buffer, DWORD size, LPCSTR path) {
  return Intercept("GetPrivateProfileStringA", DWORD{0}, [&] {
    return RealSystemCalls().GetPrivateProfileStringA(section, key, defaultValue, buffer, size,
                                                      path);
  });
}

// The function has no answer that means failure: a failing one gives the
// default, as for a missing key, and tells only through GetLastError().
UINT WINAPI SeamGetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR path) {
  return Intercept("GetPrivateProfileIntA", static_cast<UINT>(defaultValue), [&] {
    return RealSystemCalls().GetPrivateProfileIntA(section, key, defaultValue, path);
  });
}

BOOL WINAPI SeamWritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR path) {
  return Intercept("WritePrivateProfileStringA", FALSE, [&] {
    return RealSystemCalls().WritePrivateProfileStringA(section, key, value, path);
  });
}

HANDLE WINAPI SeamCreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name) {
  return Intercept("CreateMutexA", HANDLE{nullptr},
                   [&] { return RealSystemCalls().CreateMutexA(security, owned, name); });
}

DWORD WINAPI SeamWaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return Intercept("WaitForSingleObject", WAIT_FAILED,
                   [&] { return RealSystemCalls().WaitForSingleObject(object, milliseconds); });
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

constexpr SystemCallTable kSeamCalls = {
    SeamCreateFileA,
    SeamReadFile,
    SeamWriteFile,
    SeamSetFilePointerEx,
    SeamSetEndOfFile,
    SeamGetFileSizeEx,
    SeamFlushFileBuffers,
    SeamCloseHandle,
    SeamCreateDirectoryA,
    SeamGetFileAttributesA,
    SeamGetFileInformationByHandle,
    SeamMoveFileExA,
    SeamDeleteFileA,
    SeamGetPrivateProfileStringA,
    SeamGetPrivateProfileIntA,
    SeamWritePrivateProfileStringA,
    SeamCreateMutexA,
    SeamWaitForSingleObject,
    SeamReleaseMutex,
    SeamGetSystemTimeAsFileTime,
    SeamSleep,
};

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
  platform::win32::SystemCalls() = kSeamCalls;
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

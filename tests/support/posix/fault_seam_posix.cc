#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/system_calls.h"
#include "support/fault_plan.h"
#include "support/fault_seam.h"

namespace kavri {
namespace test {

namespace {

using platform::posix::RealSystemCalls;
using platform::posix::SystemCallTable;

struct SeamState {
  FaultPlan plan;
  FlushObserver* observer = nullptr;
  time_t now = 0;
  int error = 0;  // the errno of a failing call
};

SeamState* g_state = nullptr;

// As if killed: nothing after it runs, nothing is cleaned up.
void EndProcess() { _exit(3); }

void StopProcess() { raise(SIGSTOP); }

// Counts the call and decides what becomes of it.
Action Decide(const char* name, bool writes) {
  Fault cause = Fault::kIoError;
  const Action action = g_state->plan.Decide(name, writes, EndProcess, &cause);
  g_state->error = SystemErrorOf(cause);
  return action;
}

// A call that fails has no effect, except close, which always closes.
template <class Result, class Call>
Result Intercept(const char* name, Call call) {
  if (Decide(name, false) == Action::kRun) return call();
  errno = g_state->error;
  return static_cast<Result>(-1);
}

template <class Write>
ssize_t InterceptWrite(const char* name, size_t count, Write write) {
  switch (Decide(name, true)) {
    case Action::kRun:
      return write(count);
    case Action::kShortWrite:
      if (count / 2 > 0) return write(count / 2);
      break;
    case Action::kFail:
      break;
  }
  errno = g_state->error;
  return -1;
}

// The index of the call being made.
size_t CurrentCall() { return g_state->plan.calls.size() - 1; }

void TellMade(const struct stat& status) {
  g_state->observer->Made(CurrentCall(), static_cast<unsigned long long>(status.st_ino));
}

// A flush that succeeded, told to the observer.
int Flush(const char* name, int fd, int (*flush)(int)) {
  return Intercept<int>(name, [&] {
    int result = flush(fd);
    if (result == 0 && g_state->observer != nullptr) g_state->observer->Flushed(CurrentCall(), fd);
    return result;
  });
}

// Every call of the table, failed or counted under its entry's name; those
// that do more besides are made below.
SystemCallTable MakeSeamCalls() {
  SystemCallTable calls = {};
#define KAVRI_SEAM_CALL(name, type, real)                             \
  calls.name = [](auto... arguments) {                                \
    return Intercept<decltype(RealSystemCalls().name(arguments...))>( \
        #name, [&] { return RealSystemCalls().name(arguments...); }); \
  };
  KAVRI_POSIX_SYSTEM_CALLS(KAVRI_SEAM_CALL)
#undef KAVRI_SEAM_CALL
  // A file or directory made is told to the observer.
  calls.open = [](const char* path, int flags, mode_t mode) {
    return Intercept<int>("open", [&] {
      struct stat status;
      const bool made = g_state->observer != nullptr && (flags & O_CREAT) != 0 &&
                        RealSystemCalls().lstat(path, &status) != 0;
      int fd = RealSystemCalls().open(path, flags, mode);
      if (made && fd >= 0 && RealSystemCalls().fstat(fd, &status) == 0) TellMade(status);
      return fd;
    });
  };
  calls.mkdir = [](const char* path, mode_t mode) {
    return Intercept<int>("mkdir", [&] {
      int result = RealSystemCalls().mkdir(path, mode);
      struct stat status;
      if (result == 0 && g_state->observer != nullptr &&
          RealSystemCalls().lstat(path, &status) == 0) {
        TellMade(status);
      }
      return result;
    });
  };
  // A close that fails has closed all the same.
  calls.close = [](int fd) {
    Action action = Decide("close", false);
    int result = RealSystemCalls().close(fd);
    if (action == Action::kRun) return result;
    errno = g_state->error;
    return -1;
  };
  // Writes may be cut short.
  calls.pwrite = [](int fd, const void* buffer, size_t count, off_t offset) {
    return InterceptWrite("pwrite", count, [&](size_t part) {
      return RealSystemCalls().pwrite(fd, buffer, part, offset);
    });
  };
  calls.write = [](int fd, const void* buffer, size_t count) {
    // The debugger channel is standard error: never counted nor failed,
    // so that the lines of a failing operation reach the test.
    if (fd == STDERR_FILENO) return RealSystemCalls().write(fd, buffer, count);
    return InterceptWrite("write", count,
                          [&](size_t part) { return RealSystemCalls().write(fd, buffer, part); });
  };
  // Flushes are told to the observer.
  calls.fsync = [](int fd) { return Flush("fsync", fd, RealSystemCalls().fsync); };
  calls.fdatasync = [](int fd) { return Flush("fdatasync", fd, RealSystemCalls().fdatasync); };
  // The clock is the test's.
  calls.time = [](time_t* now) {
    if (now != nullptr) *now = g_state->now;
    return g_state->now;
  };
  return calls;
}

const SystemCallTable kSeamCalls = MakeSeamCalls();

}  // namespace

FaultPlan& ActivePlan() { return g_state->plan; }

FaultSeam::FaultSeam() {
  if (g_state != nullptr) abort();  // one seam at a time
  g_state = new SeamState;
  g_state->now = RealSystemCalls().time(nullptr);
  platform::posix::SystemCalls() = kSeamCalls;
}

FaultSeam::~FaultSeam() {
  platform::posix::SystemCalls() = RealSystemCalls();
  delete g_state;
  g_state = nullptr;
}

std::vector<Fault> FaultSeam::FaultsFor(const std::string& name) {
  std::vector<Fault> faults = {Fault::kIoError, Fault::kNoSpace, Fault::kInterrupted};
  if (name == "write" || name == "pwrite") faults.push_back(Fault::kShortWrite);
  return faults;
}

int32_t SystemErrorOf(Fault fault) {
  switch (fault) {
    case Fault::kNoSpace:
    case Fault::kShortWrite:
      return ENOSPC;
    case Fault::kInterrupted:
      return EINTR;
    case Fault::kIoError:
      break;
  }
  return EIO;
}

void FaultSeam::FailCall(size_t index, Fault fault) {
  g_state->plan.failAt = index;
  g_state->plan.fault = fault;
}

void FaultSeam::StopProcessAt(size_t index) {
  g_state->plan.stopAt = index;
  g_state->plan.stopProcess = StopProcess;
}

void FaultSeam::Observe(FlushObserver* observer) { g_state->observer = observer; }

void FaultSeam::SetTime(int64_t seconds) { g_state->now = static_cast<time_t>(seconds); }

}  // namespace test
}  // namespace kavri

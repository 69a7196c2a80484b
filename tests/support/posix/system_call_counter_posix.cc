/*
 * Forks a child that asks to be traced, stops itself and then runs the work between two marker
 * calls, while the parent drives it from one system call stop to the next. The parent keeps the
 * names of the calls that start after the first mark and before the second, and learns from the
 * exit code whether the work succeeded.
 */
#include "support/system_call_counter.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace kavri {
namespace test {

namespace {

// The mark: a close of a descriptor that cannot exist, which no code makes
// on its own.
constexpr long kMarkDescriptor = -24680;

void Mark() { syscall(SYS_close, kMarkDescriptor); }

// The names of the calls the operations make; others by number.
std::string NameOf(unsigned long long number) {
  switch (number) {
#define KAVRI_CALL(name) \
  case SYS_##name:       \
    return #name;
    KAVRI_CALL(open)
    KAVRI_CALL(openat)
    KAVRI_CALL(openat2)
    KAVRI_CALL(close)
    KAVRI_CALL(read)
    KAVRI_CALL(pread64)
    KAVRI_CALL(write)
    KAVRI_CALL(pwrite64)
    KAVRI_CALL(fstat)
    KAVRI_CALL(newfstatat)
    KAVRI_CALL(lstat)
    KAVRI_CALL(statx)
    KAVRI_CALL(flock)
    KAVRI_CALL(fcntl)
    KAVRI_CALL(fsync)
    KAVRI_CALL(fdatasync)
    KAVRI_CALL(fchmod)
    KAVRI_CALL(fchown)
    KAVRI_CALL(mkdir)
    KAVRI_CALL(rename)
    KAVRI_CALL(unlink)
    KAVRI_CALL(getrandom)
    KAVRI_CALL(geteuid)
    KAVRI_CALL(getegid)
    KAVRI_CALL(mmap)
    KAVRI_CALL(munmap)
    KAVRI_CALL(brk)
#undef KAVRI_CALL
  }
  return "syscall " + std::to_string(number);
}

}  // namespace

SystemCallCount CountSystemCalls(const std::function<bool()>& work) {
  SystemCallCount count;
  // fork copies unflushed stdio buffers, and text left in them could then be written by both
  // processes.
  fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return count;
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(2);
    // Waits here until the parent has set its trace options, so that the first mark is already
    // seen.
    raise(SIGSTOP);
    Mark();
    const bool succeeded = work();
    Mark();
    _exit(succeeded ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return count;
  }
  // TRACESYSGOOD adds 0x80 to the signal of a system call stop, which tells it from a real
  // SIGTRAP; EXITKILL ends the child if the parent dies.
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int marks = 0;
  int signal = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, child, nullptr, signal) != 0) break;
    signal = 0;
    if (waitpid(child, &status, 0) != child) break;
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);  // the child's own signal, passed on
      continue;
    }
    __ptrace_syscall_info info = {};
    // Each call can stop the child at its entry and again at its exit; taking only the entry
    // counts it once.
    if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_ENTRY) {
      continue;
    }
    if (info.entry.nr == SYS_close && static_cast<long>(info.entry.args[0]) == kMarkDescriptor) {
      ++marks;
    } else if (marks == 1) {
      count.calls.push_back(NameOf(info.entry.nr));
    }
  }
  if (!WIFEXITED(status)) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return count;
  }
  // Work that ends the process itself leaves only one mark, and the count is then not taken as
  // traced.
  count.traced = WEXITSTATUS(status) != 2 && marks == 2;
  count.succeeded = WEXITSTATUS(status) == 0;
  return count;
}

}  // namespace test
}  // namespace kavri

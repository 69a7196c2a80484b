// Makes the module's system calls fail on purpose, as SQLite's tests do
// through its table of system calls: while a FaultSeam lives, every entry of
// the platform layer's call table is a wrapper that counts the call, fails
// it when asked, or ends the process at it, and otherwise makes the real
// call. The clock the module reads is fixed. POSIX and Win32 each have an
// implementation (fault_seam_posix.cc, fault_seam_win32.cc); the tests that
// use it are the same on every system.
#ifndef KAVRI_TESTS_SUPPORT_FAULT_SEAM_H_
#define KAVRI_TESTS_SUPPORT_FAULT_SEAM_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kavri {
namespace test {

#if !defined(_WIN32)
// Sees what reaches the disk, for a model of a power cut: each file or
// directory the module makes, and each flush of a file or a directory that
// succeeded, with the index of the call.
class FlushObserver {
 public:
  virtual ~FlushObserver() = default;
  // A new file or directory, identified by its inode.
  virtual void Made(size_t call, unsigned long long inode) = 0;
  // An fsync or fdatasync of the descriptor, done.
  virtual void Flushed(size_t call, int fd) = 0;
};
#endif

enum class Fault {
  kIoError,      // the call fails with an I/O error (EIO; ERROR_IO_DEVICE)
  kNoSpace,      // the call fails for want of space (ENOSPC; ERROR_DISK_FULL)
  kInterrupted,  // a signal interrupts the call (EINTR): POSIX only
  kShortWrite,   // a write writes half of what it was asked and reports that;
                 // the next write fails for want of space, as on a full disk
};

// A text for test messages.
const char* FaultName(Fault fault);

// The system's error that a call failed with the fault gives (errno,
// GetLastError()).
int32_t SystemErrorOf(Fault fault);

class FaultSeam {
 public:
  FaultSeam();
  ~FaultSeam();
  FaultSeam(const FaultSeam&) = delete;
  FaultSeam& operator=(const FaultSeam&) = delete;

  // Counts afresh from 0, with no fault planned. Lines written to the
  // debugger channel are neither counted nor failed.
  void Reset();

  // The name of every call made since Reset, in order ("open", "pwrite",
  // "CreateFileA", ...).
  const std::vector<std::string>& Calls() const;

  // The faults that make sense for a call of that name on this system: the
  // errors for every call, the interruption where the system has it, and the
  // short write for the calls that write.
  static std::vector<Fault> FaultsFor(const std::string& name);

  // The call with this index (counted from 0 since Reset) fails once.
  void FailCall(size_t index, Fault fault);

  // Every call from this index on fails with an I/O error, as on a device
  // that has gone.
  void FailFrom(size_t index);

  // The process ends at once, as if killed, when it makes the call with this
  // index: nothing after it runs, nothing is cleaned up.
  void EndProcessAt(size_t index);

#if !defined(_WIN32)
  // The process stops (SIGSTOP) when it makes the call with this index, as
  // a process stopped by its user would, holding what it holds; it goes on
  // with the call when it is continued (SIGCONT).
  void StopProcessAt(size_t index);

  // Tells the observer (null: none) of every file or directory made and
  // every flush done from now on.
  void Observe(FlushObserver* observer);
#endif

  // The time the module reads, in seconds since 1970-01-01 UTC.
  void SetTime(int64_t seconds);

  // True when more calls were made since Reset than an operation could ever
  // need (an operation that would not end); from then on every call fails.
  bool RanAway() const;

  static constexpr size_t kRunawayCalls = 100000;
};

}  // namespace test
}  // namespace kavri

#endif  // KAVRI_TESTS_SUPPORT_FAULT_SEAM_H_

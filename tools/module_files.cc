/*
 * Wraps the module's platform layer for the tool: it builds paths, takes the installation's lock,
 * opens the account file exclusively and turns failed requests into readable reasons.
 * AccountFilePass carries one pass over that file. Open waits until the file is free and remembers
 * its path, which the later read, write, flush and replace steps use in their messages. Replace
 * gives the pass up before the new contents go in, so it relies on an InstallationHold that the
 * caller took earlier.
 */
#include "module_files.h"

#include "host_system.h"
#include "platform/lock_wait.h"

namespace kavri {
namespace tool {

// Separators are changed before the join, so "Config\\Account.cfg" becomes "Config/Account.cfg"
// under the tool's directory.
std::string InstallationPath(const char* moduleName) {
  std::string name = moduleName;
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return JoinPath(ToolDirectory(), name);
}

std::string SystemReason(const platform::Status& status) {
  char text[256];
  platform::DescribeSystemError(status.Code(), text, sizeof text);
  return text;
}

// The constructor does not throw when the lock is refused. Callers must ask Held(), and Why()
// stays empty when the lock was taken.
InstallationHold::InstallationHold(const std::string& accountFile) {
  platform::Status status;
  switch (platform::LockInstallation(accountFile.c_str(), &lock_, &status)) {
    case platform::LockResult::kLocked:
      break;
    case platform::LockResult::kNoDirectory:
      why_ = "no Config directory";
      break;
    case platform::LockResult::kFailed:
      why_ = "cannot lock " + accountFile + ": " + SystemReason(status);
      break;
  }
}

bool AccountFilePass::Open(const std::string& path, std::string* why) {
  Close();
  // Made once outside the loop, so that a single wait spans all the tries and Next() can end it.
  platform::LockWait wait;
  for (;;) {
    // Set afresh on each try, so an earlier "held elsewhere" cannot carry over and keep the loop
    // waiting on another kind of failure.
    platform::OpenFailure failure = platform::OpenFailure::kOther;
    platform::Status status;
    file_ = platform::OpenExclusive(path.c_str(), &status, &failure, &length_);
    if (file_.IsOpen()) {
      // Recorded only on success. length_ is the length at the open, and WriteAt does not change
      // it.
      path_ = path;
      return true;
    }
    if (failure != platform::OpenFailure::kHeldElsewhere) {
      *why = "cannot open " + path + ": " + SystemReason(status);
      return false;
    }
    if (!wait.Next()) {
      *why = "another process holds " + path;
      return false;
    }
  }
}

bool AccountFilePass::ReadAt(uint64_t offset, void* buffer, uint32_t count, uint32_t* got,
                             std::string* why) {
  const platform::Status status = platform::ReadFileAt(file_.Handle(), offset, buffer, count, got);
  if (status.IsOk()) return true;
  *why = "cannot read " + path_ + ": " + SystemReason(status);
  return false;
}

bool AccountFilePass::WriteAt(uint64_t offset, const void* bytes, uint32_t count,
                              std::string* why) {
  const platform::Status status = platform::WriteFileAt(file_.Handle(), offset, bytes, count);
  if (status.IsOk()) return true;
  *why = "cannot write " + path_ + ": " + SystemReason(status);
  return false;
}

bool AccountFilePass::Flush(std::string* why) {
  const platform::Status status = platform::FlushFile(file_.Handle());
  if (status.IsOk()) return true;
  *why = "cannot flush " + path_ + ": " + SystemReason(status);
  return false;
}

bool AccountFilePass::Replace(const std::string& bytes, std::string* why) {
  // Closed first: on Windows a file open without sharing cannot be
  // replaced. The installation's lock keeps every writer out meanwhile, and
  // a reader finds the old file or the new one.
  Close();
  return ReplaceFileDurably(path_, bytes, why);
}

// A failed close is not reported. path_ outlives the close, which is what lets Replace use it
// afterwards.
void AccountFilePass::Close() { static_cast<void>(file_.Close()); }

// Gives an empty string when the platform layer cannot supply the path in the buffer, so callers
// must test for it.
std::string ReplacementPath(const std::string& path) {
  char replacement[4200];
  return platform::ReplacementPathOf(path.c_str(), replacement, sizeof replacement) ? replacement
                                                                                    : "";
}

bool RemoveWriteLeftover(const std::string& path, std::string* why) {
  const platform::Status status = platform::RemoveWriteLeftover(path.c_str());
  if (status.IsOk()) return true;
  *why = "cannot remove what a write of " + path + " left: " + SystemReason(status);
  return false;
}

}  // namespace tool
}  // namespace kavri

// The installation's files taken as the module takes them, through the
// module's own platform layer: its locks, its exclusive open of the account
// file, the new file that a write of an INI file builds beside it. One
// definition for the module and the tool, so that the two always meet on
// the same locks.
#ifndef KAVRI_TOOLS_MODULE_FILES_H_
#define KAVRI_TOOLS_MODULE_FILES_H_

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace kavri {
namespace tool {

// A file of the installation the tool works on, named as the module names
// it (storage/storage_files.h: "Config\\Account.cfg"), with the system's
// separators.
std::string InstallationPath(const char* moduleName);

// The system's reason for the failure of a request of the module's platform
// layer.
std::string SystemReason(const platform::Status& status);

// The installation's lock, as a save or a removal of the module takes it,
// held while alive; waited for as the module waits.
class InstallationHold {
 public:
  explicit InstallationHold(const std::string& accountFile);
  InstallationHold(const InstallationHold&) = delete;
  InstallationHold& operator=(const InstallationHold&) = delete;

  bool Held() const { return lock_.IsHeld(); }
  // Why it is not held.
  const std::string& Why() const { return why_; }

 private:
  platform::InstallationLock lock_;  // let go with the hold
  std::string why_;
};

// The account file opened as one pass of the module opens it: for reading
// and writing, no other pass in any process meanwhile (waited for as the
// module waits). Read and written by offset.
class AccountFilePass {
 public:
  AccountFilePass() = default;
  AccountFilePass(const AccountFilePass&) = delete;
  AccountFilePass& operator=(const AccountFilePass&) = delete;

  // Opens the file (made when missing, as the module makes it); false,
  // with the reason in *why.
  bool Open(const std::string& path, std::string* why);
  uint64_t Length() const { return length_; }
  // Up to `count` bytes at `offset`; *got is less only at the end.
  bool ReadAt(uint64_t offset, void* buffer, uint32_t count, uint32_t* got, std::string* why);
  // All of the bytes at `offset`, then flushed to the disk by Flush.
  bool WriteAt(uint64_t offset, const void* bytes, uint32_t count, std::string* why);
  bool Flush(std::string* why);
  // Closes the pass and replaces the file whole with the bytes
  // (ReplaceFileDurably); the caller holds the installation's lock.
  bool Replace(const std::string& bytes, std::string* why);
  void Close();

 private:
  platform::File file_;
  uint64_t length_ = 0;
  std::string path_;
};

// The file that a write of the INI file at `path` builds beside it.
std::string ReplacementPath(const std::string& path);

// Removes what an interrupted write of the INI file at `path` left, under
// the lock of that file's writers; false, with the reason, when it could
// not.
bool RemoveWriteLeftover(const std::string& path, std::string* why);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_MODULE_FILES_H_

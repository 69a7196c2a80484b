// Holds the installation-wide lock for the span of one operation that writes
// the account file in several passes (a save: rewrite, list and evict,
// append; a removal), so that no other writer, in this process or another,
// runs between its passes: two saves of one new account would both append
// it, and two evictions at once would each remove another account.
#ifndef KAVRI_STORAGE_INSTALLATION_GUARD_H_
#define KAVRI_STORAGE_INSTALLATION_GUARD_H_

#include "platform/platform.h"

namespace kavri {

class CClientStorage;

class InstallationGuard {
 public:
  // Waits kLockWaitMilliseconds at most for the lock; a failure is reported
  // as an error line of `operation`.
  InstallationGuard(CClientStorage& storage, const char* operation);
  InstallationGuard(const InstallationGuard&) = delete;
  InstallationGuard& operator=(const InstallationGuard&) = delete;

  // Whether the operation may go on: the lock is held, or there is no
  // Config directory, where nothing can be written and the operation ends
  // as it does without one.
  bool MayProceed() const { return mayProceed_; }

 private:
  platform::InstallationLock lock_;  // let go with the guard
  bool mayProceed_ = false;
};

}  // namespace kavri

#endif  // KAVRI_STORAGE_INSTALLATION_GUARD_H_

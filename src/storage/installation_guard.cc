/*
 * Locks the installation by the account file's resolved path and turns the outcome into the flag
 * that SaveAccount and RemoveAccount check before their first pass.
 */
#include "storage/installation_guard.h"

#include "storage/client_storage.h"
#include "storage/storage_files.h"

namespace kavri {

InstallationGuard::InstallationGuard(CClientStorage& storage, const char* operation) {
  char accountFile[kPathBufferSize];
  // mayProceed_ is still false here, as after kFailed below, so the caller answers 0 before it
  // opens the account file.
  if (storage.ResolvePath(kAccountFileName, accountFile, sizeof accountFile) == 0) return;
  platform::Status status;
  switch (platform::LockInstallation(accountFile, &lock_, &status)) {
    case platform::LockResult::kLocked:
    case platform::LockResult::kNoDirectory:
      mayProceed_ = true;
      break;
    case platform::LockResult::kFailed:
      storage.ReportFileError(operation, "lock the installation at", kAccountFileName, status);
      break;
  }
}

}  // namespace kavri

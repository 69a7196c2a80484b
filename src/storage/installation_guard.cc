#include "storage/installation_guard.h"

#include "storage/client_storage.h"

namespace kavri {

InstallationGuard::InstallationGuard(CClientStorage& storage, const char* operation) {
  HostDirectory directory = storage.GetHostDirectory();
  if (!directory.found) {
    storage.Logger().LogError("%s Fail! The executable's path cannot be had", operation);
    return;
  }
  held_ = platform::LockInstallation(directory.text, &lock_);
  if (!held_) storage.ReportFileError(operation, "lock the installation", directory.text);
}

InstallationGuard::~InstallationGuard() {
  if (held_) platform::UnlockInstallation(&lock_);
}

}  // namespace kavri

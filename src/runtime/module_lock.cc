#include "runtime/module_lock.h"

#include <cstdint>

#include "platform/platform.h"

namespace kavri {

namespace {

// Constant-initialised, so it is in place before any static initialiser of
// the module can call EnterModuleLock.
struct ModuleLock {
  platform::LockStorage CriticalSection;
  int32_t Created;
};

ModuleLock g_moduleLock = {{}, 0};

}  // namespace

void CreateModuleLock() {
  if (g_moduleLock.Created != 0) return;
  platform::InitializeLock(&g_moduleLock.CriticalSection);
  g_moduleLock.Created = 1;
}

void EnterModuleLock() {
  if (g_moduleLock.Created == 0) CreateModuleLock();
  platform::EnterLock(&g_moduleLock.CriticalSection);
}

void LeaveModuleLock() { platform::LeaveLock(&g_moduleLock.CriticalSection); }

void DeleteModuleLock() {
  if (g_moduleLock.Created == 0) return;
  platform::DeleteLock(&g_moduleLock.CriticalSection);
  g_moduleLock.Created = 0;
}

}  // namespace kavri

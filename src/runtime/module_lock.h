// The one lock of the module, a re-entrant critical section. It guards the
// factory table, the writes of the registry file path and the live registry,
// and is never held while a factory, a component operation or a release hook
// runs.
#ifndef KAVRI_RUNTIME_MODULE_LOCK_H_
#define KAVRI_RUNTIME_MODULE_LOCK_H_

namespace kavri {

// Creates the lock unless it exists. Its first call comes from the static
// initialisation, before any export can run, so it needs no guard itself.
void CreateModuleLock();

// Enters the lock, creating it first if it does not exist yet.
void EnterModuleLock();

void LeaveModuleLock();

// At unload, after the leak report: deletes the lock. Does nothing when the
// lock does not exist.
void DeleteModuleLock();

// Holds the module lock for a scope.
class ModuleLockGuard {
 public:
  ModuleLockGuard() { EnterModuleLock(); }
  ~ModuleLockGuard() { LeaveModuleLock(); }
  ModuleLockGuard(const ModuleLockGuard&) = delete;
  ModuleLockGuard& operator=(const ModuleLockGuard&) = delete;
};

}  // namespace kavri

#endif  // KAVRI_RUNTIME_MODULE_LOCK_H_

/*
 * Ties the module lock and the leak report to process attach and detach.
 */
#include "runtime/module_entry.h"

#include "runtime/live_component_registry.h"
#include "runtime/module_lock.h"

namespace kavri {

void OnProcessAttach() { CreateModuleLock(); }

void OnProcessDetach() {
  ReportLeakedComponents();
  // Comes after the report, whose guard would otherwise create the lock again.
  DeleteModuleLock();
  DestroyLiveComponentRegistry();
}

}  // namespace kavri

#include "runtime/module_entry.h"

#include "runtime/module_lock.h"

namespace kavri {

void OnProcessAttach() { CreateModuleLock(); }

void OnProcessDetach() { DeleteModuleLock(); }

}  // namespace kavri

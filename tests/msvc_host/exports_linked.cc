// The exports as a host linked to kavri_storage.lib reaches them: through
// its import table, filled when the process starts.
#include "module_exports.h"

const char* OpenModule(const char*, ModuleExports* exports) {
  // Taking the addresses also checks that the declarations and the pointer
  // types agree on the calling convention.
  exports->setRegistry = &SetDLLRegistry;
  exports->create = &CreateComponent;
  return nullptr;
}

const char* CloseModule() { return nullptr; }

// The library's attach and detach steps on POSIX. The constructor runs after
// the static initialisation of the library; the destructor at dlclose, and at
// exit() after the handlers that exit() runs first, static destructors among
// them. So the detach step uses nothing that a static destructor frees: the
// live registry is destroyed by the detach step itself.
#include "runtime/module_entry.h"

namespace {

__attribute__((constructor)) void AttachModule() { kavri::OnProcessAttach(); }

__attribute__((destructor)) void DetachModule() { kavri::OnProcessDetach(); }

}  // namespace

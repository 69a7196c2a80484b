// The library's attach and detach steps on POSIX. The constructor runs after
// the static initialisation of the library. At dlclose the destructor runs
// before the library's static destructors (those are run by
// __cxa_finalize from the first entry of .fini_array, which runs last), so the
// leak report still finds the live registry, as on Windows.
#include "runtime/module_entry.h"

namespace {

__attribute__((constructor)) void AttachModule() { kavri::OnProcessAttach(); }

__attribute__((destructor)) void DetachModule() { kavri::OnProcessDetach(); }

}  // namespace

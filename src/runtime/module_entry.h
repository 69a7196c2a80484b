// What the library entry point does when the process attaches the module and
// when it detaches it.
#ifndef KAVRI_RUNTIME_MODULE_ENTRY_H_
#define KAVRI_RUNTIME_MODULE_ENTRY_H_

namespace kavri {

// Finds the module lock created by the static initialisation, or creates it.
void OnProcessAttach();

// Reports the leaked components, deletes the module lock and frees the
// records of the live registry.
void OnProcessDetach();

}  // namespace kavri

#endif  // KAVRI_RUNTIME_MODULE_ENTRY_H_

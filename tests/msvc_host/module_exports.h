// How the host reaches the module's two exports: loaded at run time from the
// host's directory (exports_loaded.cc), or linked through the module's import
// library (exports_linked.cc).
#ifndef KAVRI_MSVC_HOST_MODULE_EXPORTS_H_
#define KAVRI_MSVC_HOST_MODULE_EXPORTS_H_

#include "kavri/exports.h"

struct ModuleExports {
  kavri::SetDLLRegistryFunction setRegistry;
  kavri::CreateComponentFunction create;
};

// Fills *exports; `directory` ends in a backslash. Null when done, otherwise
// what failed.
const char* OpenModule(const char* directory, ModuleExports* exports);

// Null when done, otherwise what failed.
const char* CloseModule();

#endif  // KAVRI_MSVC_HOST_MODULE_EXPORTS_H_

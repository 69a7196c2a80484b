// The exports as most hosts reach them: the DLL loaded by its full name from
// the host's own directory, the exports found by name.
#include "kernel32.h"
#include "module_exports.h"

namespace {

constexpr char kModuleFileName[] = "kavri_storage.dll";

win::Module g_module = nullptr;

}  // namespace

const char* OpenModule(const char* directory, ModuleExports* exports) {
  char path[win::kMaxPath];
  uint32_t length = 0;
  while (directory[length] != '\0') {
    path[length] = directory[length];
    ++length;
  }
  if (length + sizeof kModuleFileName > sizeof path) return "the module's path is too long";
  for (uint32_t i = 0; i < sizeof kModuleFileName; ++i) path[length + i] = kModuleFileName[i];
  g_module = LoadLibraryA(path);
  if (g_module == nullptr) return "LoadLibraryA of kavri_storage.dll";
  exports->setRegistry =
      reinterpret_cast<kavri::SetDLLRegistryFunction>(GetProcAddress(g_module, "SetDLLRegistry"));
  exports->create =
      reinterpret_cast<kavri::CreateComponentFunction>(GetProcAddress(g_module, "CreateComponent"));
  if (exports->setRegistry == nullptr) return "GetProcAddress of SetDLLRegistry";
  if (exports->create == nullptr) return "GetProcAddress of CreateComponent";
  return nullptr;
}

const char* CloseModule() { return FreeLibrary(g_module) != 0 ? nullptr : "FreeLibrary"; }

/*
 * Loads a DLL for a test, looks up its exports and, on unloading, checks whether it has left the
 * process.
 */
#include <windows.h>

#include "support/module_loader.h"

namespace kavri {
namespace test {

std::string ModuleFileName(const std::string& name) { return name + ".dll"; }

std::string ProgramDirectory() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, length);
  return text.substr(0, text.rfind('\\'));
}

LoadedModule::LoadedModule(const std::string& path) : path_(path) {
  handle_ = LoadLibraryA(path.c_str());
}

LoadedModule::~LoadedModule() { Unload(); }

void* LoadedModule::Find(const char* exportName) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), exportName));
}

bool LoadedModule::Unload() {
  if (handle_ == nullptr) return true;
  FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
  // GetModuleHandleA finds only modules already loaded and takes no reference, so there is nothing
  // to release after the check.
  return GetModuleHandleA(path_.c_str()) == nullptr;
}

}  // namespace test
}  // namespace kavri

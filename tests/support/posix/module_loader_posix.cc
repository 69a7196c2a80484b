/*
 * Loads a shared object for a test with the dl functions and, on unloading, checks whether it has
 * really left the process.
 */
#include <dlfcn.h>
#include <unistd.h>

#include "support/module_loader.h"

namespace kavri {
namespace test {

std::string ModuleFileName(const std::string& name) { return "lib" + name + ".so"; }

std::string ProgramDirectory() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string text(path, static_cast<size_t>(length));
  return text.substr(0, text.rfind('/'));
}

LoadedModule::LoadedModule(const std::string& path) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

LoadedModule::~LoadedModule() { Unload(); }

void* LoadedModule::Find(const char* exportName) const { return dlsym(handle_, exportName); }

bool LoadedModule::Unload() {
  if (handle_ == nullptr) return true;
  dlclose(handle_);
  handle_ = nullptr;
  // RTLD_NOLOAD loads nothing: it gives a handle only if the object is still resident. That handle
  // holds a reference of its own, so it is closed again before the answer false.
  void* still = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (still == nullptr) return true;
  dlclose(still);
  return false;
}

}  // namespace test
}  // namespace kavri

// A host that ends without releasing its component and without unloading
// the module, by exit() with the module loaded (`load <module>`) or, linked
// to the module, by returning from main. The module's unload step must still
// report the component, whole, and the process end with exit code 0.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "kavri/client_storage.h"
#include "kavri/exports.h"

namespace {

// The host leaks the component on purpose: the module reports it and
// leaves it alone, so LeakSanitizer is told not to count it.
bool Leak(kavri::IComponent* component) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_ignore_object(component);
#endif
  return component != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(KAVRI_LINKED_HOST)
  (void)argc;
  (void)argv;
  return Leak(CreateComponent(kavri::kStorageComponentID, 7)) ? 0 : 1;
#else
  if (argc != 3 || strcmp(argv[1], "load") != 0) return 2;
  void* module = dlopen(argv[2], RTLD_NOW);
  if (module == nullptr) return 3;
  auto create = reinterpret_cast<kavri::CreateComponentFunction>(dlsym(module, "CreateComponent"));
  if (create == nullptr || !Leak(create(kavri::kStorageComponentID, 7))) return 4;
  exit(0);
#endif
}

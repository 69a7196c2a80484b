// A host that has loaded the C++ runtime's libgcc_s DLL before the module,
// as some hosts do, and then meets the module's out-of-memory paths: the
// component's own allocation failing (argument 1: CreateComponent answers
// null) and its record's (argument 2: the component comes back, unrecorded,
// and is released). Each must be answered, not end the process. Exit code
// 0 when they are.
#include <windows.h>

#include <cstring>

#include "kavri/exports.h"

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "1") != 0 && std::strcmp(argv[1], "2") != 0)) return 2;
  if (LoadLibraryA(KAVRI_LIBGCC_DLL) == nullptr) return 3;
  SetEnvironmentVariableA("KAVRI_TEST_FAIL_ALLOCATION", argv[1]);
  HMODULE module = LoadLibraryA("kavri_test_module.dll");
  if (module == nullptr) return 4;
  // Through void*, as FARPROC is no pointer to a function of this type.
  auto create = reinterpret_cast<kavri::CreateComponentFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateComponent")));
  if (create == nullptr) return 5;
  kavri::IComponent* component = create(9, 7);
  int result = 0;
  if (std::strcmp(argv[1], "1") == 0) {
    result = component == nullptr ? 0 : 6;
  } else if (component == nullptr) {
    result = 7;
  } else {
    component->Release();
  }
  SetEnvironmentVariableA("KAVRI_TEST_FAIL_ALLOCATION", nullptr);
  FreeLibrary(module);
  return result;
}

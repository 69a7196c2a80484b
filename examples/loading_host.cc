// A host of the Storage component, as a client's host executable uses it:
// the module is loaded from beside the executable, its registry file named,
// the component created, called through IClientStorage and released, and
// the module unloaded.
#include <cstdio>
#include <filesystem>
#include <string>

#include "kavri/client_storage.h"
#include "kavri/exports.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

std::filesystem::path ExecutableDirectory() {
#if defined(_WIN32)
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
#else
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

}  // namespace

int main() {
  const std::filesystem::path directory = ExecutableDirectory();
  // The module keeps its files in Config below the executable's directory.
  std::filesystem::create_directories(directory / "Config" / "Users");

#if defined(_WIN32)
  HMODULE module = LoadLibraryA((directory / "kavri_storage.dll").string().c_str());
  auto find = [&](const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(module, name));
  };
#else
  void* module = dlopen((directory / "libkavri_storage.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  auto find = [&](const char* name) { return dlsym(module, name); };
#endif
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load the module\n");
    return 1;
  }
  auto setRegistry = reinterpret_cast<kavri::SetDLLRegistryFunction>(find("SetDLLRegistry"));
  auto create = reinterpret_cast<kavri::CreateComponentFunction>(find("CreateComponent"));
  if (setRegistry == nullptr || create == nullptr) return 1;

  // Null: the registry file is kavri.ini beside the executable.
  setRegistry(nullptr);
  auto* storage =
      static_cast<kavri::IClientStorage*>(create(kavri::kStorageComponentID, /*creatorId=*/1));
  if (storage == nullptr) return 1;

  kavri::AccountInfo account = {};
  account.Uin = 20001;
  account.AccountFlag = 1;
  int saved = storage->SaveAccount(&account);
  kavri::AccountList list = {};
  storage->GetAccountList(&list);
  uint32_t last = 0;
  storage->GetLastUin(&last);
  for (int i = 0; i < list.Count; ++i) {
    std::printf("account %u saved at %u\n", list.Entries[i].Uin, list.Entries[i].SaveTime);
  }
  std::printf("last account %u\n", last);

  // Release, never delete: the module frees what it allocated.
  storage->Release();
#if defined(_WIN32)
  FreeLibrary(module);
#else
  dlclose(module);
#endif
  return saved == 1 && last == 20001 && list.Count >= 1 ? 0 : 1;
}

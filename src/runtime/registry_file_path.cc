#include "runtime/registry_file_path.h"

#include <cstring>

#include "runtime/module_lock.h"

namespace kavri {

namespace {

// Guarded by the module lock, held by a write and a read only for the copy
// (the lock is re-entrant: the exports that store a path hold it already).
char g_registryFilePath[kPathBufferSize];

}  // namespace

void StoreRegistryFilePath(const char* path) {
  ModuleLockGuard guard;
  size_t length = strnlen(path, kPathBufferSize - 1);
  memcpy(g_registryFilePath, path, length);
  g_registryFilePath[length] = '\0';
}

void ReadRegistryFilePath(char* buffer) {
  ModuleLockGuard guard;
  memcpy(buffer, g_registryFilePath, kPathBufferSize);
}

}  // namespace kavri

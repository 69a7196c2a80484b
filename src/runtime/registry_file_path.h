// The path of the registry ini file from which every component's logger takes
// its settings. Empty until SetDLLRegistry names one. Written and read
// under the module lock, so that a read is one consistent snapshot.
#ifndef KAVRI_RUNTIME_REGISTRY_FILE_PATH_H_
#define KAVRI_RUNTIME_REGISTRY_FILE_PATH_H_

#include "platform/limits.h"

namespace kavri {

// Replaces the path with its first 259 characters at most.
void StoreRegistryFilePath(const char* path);

// Copies the current path into a buffer of kPathBufferSize bytes. A write
// running at the same time is never seen half done: the copy is the path
// before it or the path after it.
void ReadRegistryFilePath(char* buffer);

}  // namespace kavri

#endif  // KAVRI_RUNTIME_REGISTRY_FILE_PATH_H_

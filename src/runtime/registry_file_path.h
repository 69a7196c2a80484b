// The path of the registry ini file from which every component's logger takes
// its settings. Empty until SetDLLRegistry names one. Written only under the
// module lock; read by loggers without it, as one consistent snapshot.
#ifndef KAVRI_RUNTIME_REGISTRY_FILE_PATH_H_
#define KAVRI_RUNTIME_REGISTRY_FILE_PATH_H_

#include "platform/limits.h"

namespace kavri {

// Replaces the path; the caller holds the module lock. The text has at most
// 259 characters.
void StoreRegistryFilePath(const char* path);

// Copies the current path into a buffer of kPathBufferSize bytes. A write
// running at the same time is never seen half done: the copy is the path
// before it or the path after it.
void ReadRegistryFilePath(char* buffer);

}  // namespace kavri

#endif  // KAVRI_RUNTIME_REGISTRY_FILE_PATH_H_

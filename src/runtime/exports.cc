// The module's two exports. The module is built without C++ exceptions, so
// none can leave them.
#include "kavri/exports.h"

#include <cstring>

#include "platform/platform.h"
#include "runtime/debug_out.h"
#include "runtime/factory_table.h"
#include "runtime/live_component_registry.h"
#include "runtime/module_lock.h"
#include "runtime/registry_file_path.h"

namespace kavri {
namespace {

constexpr char kDefaultRegistryFileName[] = "kavri.ini";

void ReportPathTooLong(const char* path) {
  DebugOut("Kavri[Error]:SetDLLRegistry Registry file path too long.\n");
  DebugOut("Kavri[Error]:Registry file=%s\n", path);
}

// The executable's directory, its separator, and "kavri.ini". When the
// executable's name cannot be had the result is the bare file name; a name
// that does not fit is refused, and the earlier path stays.
void StoreDefaultRegistryFilePath() {
  char path[kPathBufferSize] = {};
  if (platform::GetHostExecutableFileName(path, sizeof path) == sizeof path) {
    ReportPathTooLong("(the host executable's directory)");
    return;
  }
  size_t keep = 0;
  for (size_t i = 0; path[i] != '\0'; ++i) {
    if (platform::IsPathSeparator(path[i])) keep = i + 1;
  }
  path[keep] = '\0';
  if (keep + sizeof kDefaultRegistryFileName > sizeof path) {
    ReportPathTooLong(path);
    return;
  }
  memcpy(path + keep, kDefaultRegistryFileName, sizeof kDefaultRegistryFileName);
  StoreRegistryFilePath(path);
}

void SetRegistryFilePath(const char* path) {
  ModuleLockGuard guard;
  if (path == nullptr || path[0] == '\0') {
    StoreDefaultRegistryFilePath();
    return;
  }
  // A path that does not fit is refused rather than cut: a cut path could
  // name another file.
  if (strnlen(path, kPathBufferSize) >= kPathBufferSize) {
    ReportPathTooLong(path);
    return;
  }
  if (!platform::PathExists(path)) {
    DebugOut("Kavri[Error]:SetDLLRegistry Registry file not exist.\n");
    DebugOut("Kavri[Error]:Registry file=%s\n", path);
    return;
  }
  StoreRegistryFilePath(path);
}

IComponent* CreateComponentOf(ComponentID componentId, CreatorID creatorId) {
  ComponentFactory factory = FindComponentFactory(componentId);
  if (factory == nullptr) {
    DebugOut("Kavri[Error]: Can't find the factory method of Component\n");
    DebugOut("Kavri[Error]: ComponentID=%d CreatorID=%u", componentId, creatorId);
    return nullptr;
  }
  // The factory runs without the module lock: constructing a component reads
  // the registry file.
  IComponent* component = factory();
  if (component == nullptr) {
    DebugOut("Kavri[Error]:CreateComponent method return NULL.\n");
    DebugOut("Kavri[Error]: ComponentID=%d CreatorID=%u", componentId, creatorId);
    return nullptr;
  }
  RecordLiveComponent(component, componentId, creatorId);
  return component;
}

}  // namespace
}  // namespace kavri

extern "C" {

KAVRI_EXPORT kavri::IComponent* KAVRI_CALL CreateComponent(int32_t componentId,
                                                           uint32_t creatorId) {
  return kavri::CreateComponentOf(componentId, creatorId);
}

KAVRI_EXPORT int32_t KAVRI_CALL SetDLLRegistry(const char* path) {
  kavri::SetRegistryFilePath(path);
  return 0;
}

}  // extern "C"

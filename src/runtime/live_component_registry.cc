#include "runtime/live_component_registry.h"

#include <cstdint>
#include <map>
#include <new>

#include "runtime/debug_out.h"
#include "runtime/module_lock.h"

namespace kavri {

namespace {

// Pointers ordered as unsigned numbers of their own width.
struct PointerOrder {
  bool operator()(const IComponent* left, const IComponent* right) const {
    return reinterpret_cast<uintptr_t>(left) < reinterpret_cast<uintptr_t>(right);
  }
};

using LiveComponentRegistry = std::map<IComponent*, ComponentRecord, PointerOrder>;

// The registry lives in storage of its own, constructed at load and
// destroyed by the unload step itself, never by the C runtime: at exit() the
// runtime runs the static destructors before the library's unload step, and
// the leak report would then walk freed records.
alignas(LiveComponentRegistry) unsigned char g_registryStorage[sizeof(LiveComponentRegistry)];
bool g_registryConstructed = false;

LiveComponentRegistry& Registry() {
  return *reinterpret_cast<LiveComponentRegistry*>(g_registryStorage);
}

}  // namespace

void ConstructLiveComponentRegistry() {
  if (g_registryConstructed) return;
  new (g_registryStorage) LiveComponentRegistry;
  g_registryConstructed = true;
}

void DestroyLiveComponentRegistry() {
  if (!g_registryConstructed) return;
  Registry().~LiveComponentRegistry();
  g_registryConstructed = false;
}

void RecordLiveComponent(IComponent* component, ComponentID componentId, CreatorID creatorId) {
  ModuleLockGuard guard;
  try {
    Registry()[component] = ComponentRecord{componentId, creatorId, component};
  } catch (...) {
    // Out of memory: the component exists and goes to the host all the same,
    // so say that it will be missing from the leak report.
    DebugOut("Kavri[Error]:RecordLiveComponent out of memory.\n");
    DebugOut("Kavri[Error]: ComponentID=%d CreatorID=%u", componentId, creatorId);
  }
}

void RemoveLiveComponent(IComponent* component) {
  ModuleLockGuard guard;
  LiveComponentRegistry& registry = Registry();
  auto found = registry.find(component);
  if (found != registry.end()) {
    registry.erase(found);
    return;
  }
  DebugOut("Kavri[Error]: To remove a component not exist\n");
  DebugOut("Kavri[Error]: IComponent* = 0x%s\n", FormatPointer(component, true).text);
}

void ReportLeakedComponents() {
  ModuleLockGuard guard;
  const LiveComponentRegistry& registry = Registry();
  if (registry.empty()) return;
  static const char kRule[] =
      "Kavri[Error]:=================================================================\n";
  DebugOut("%s", kRule);
  DebugOut("Kavri[Error]:Found leak Kavri components. Count:%d\n",
           static_cast<int>(registry.size()));
  for (const auto& entry : registry) {
    const ComponentRecord& record = entry.second;
    DebugOut("Kavri[Error]:ComponentID:0x%08x CreatorID:0x%08x Pointer:0x%s\n",
             static_cast<unsigned>(record.ComponentID), static_cast<unsigned>(record.CreatorID),
             FormatPointer(record.Pointer, false).text);
  }
  DebugOut("%s", kRule);
}

}  // namespace kavri

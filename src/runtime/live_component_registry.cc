#include "runtime/live_component_registry.h"

#include <cstdint>
#include <new>

#include "runtime/debug_out.h"
#include "runtime/module_lock.h"
#include "runtime/pointer_order.h"

namespace kavri {

namespace {

// One record, in a list kept in ascending PointerOrder. A list, not a tree: a module holds a
// handful of components, and a record is made with a non-throwing
// allocation, so that no exception is ever raised inside the module.
struct RecordNode {
  ComponentRecord Record;
  RecordNode* Next;
};

// Constant-initialised, so it is there before any static initialiser runs;
// the unload step frees what is left, never the C runtime's static
// destruction (at exit() that runs before the unload step).
RecordNode* g_records = nullptr;

// The link that points at the first record whose key is not below the
// component's.
RecordNode** PlaceOf(IComponent* component) {
  RecordNode** place = &g_records;
  while (*place != nullptr && PointerOrder()((*place)->Record.Pointer, component)) {
    place = &(*place)->Next;
  }
  return place;
}

}  // namespace

void RecordLiveComponent(IComponent* component, ComponentID componentId, CreatorID creatorId) {
  ModuleLockGuard guard;
  RecordNode** place = PlaceOf(component);
  if (*place == nullptr || (*place)->Record.Pointer != component) {
    RecordNode* node = new (std::nothrow) RecordNode{{}, *place};
    if (node == nullptr) {
      // The component exists and goes to the host all the same, so say that
      // it will be missing from the leak report.
      DebugOut("Kavri[Error]:RecordLiveComponent out of memory.\n");
      DebugOut("Kavri[Error]: ComponentID=%d CreatorID=%u", componentId, creatorId);
      return;
    }
    *place = node;
  }
  (*place)->Record = ComponentRecord{componentId, creatorId, component};
}

void RemoveLiveComponent(IComponent* component) {
  ModuleLockGuard guard;
  RecordNode** place = PlaceOf(component);
  if (*place != nullptr && (*place)->Record.Pointer == component) {
    RecordNode* found = *place;
    *place = found->Next;
    delete found;
    return;
  }
  DebugOut("Kavri[Error]: To remove a component not exist\n");
  DebugOut("Kavri[Error]: IComponent* = 0x%s\n", FormatPointer(component, true).text);
}

void ReportLeakedComponents() {
  ModuleLockGuard guard;
  if (g_records == nullptr) return;
  int count = 0;
  for (const RecordNode* node = g_records; node != nullptr; node = node->Next) ++count;
  static const char kRule[] =
      "Kavri[Error]:=================================================================\n";
  DebugOut("%s", kRule);
  DebugOut("Kavri[Error]:Found leak Kavri components. Count:%d\n", count);
  for (const RecordNode* node = g_records; node != nullptr; node = node->Next) {
    const ComponentRecord& record = node->Record;
    DebugOut("Kavri[Error]:ComponentID:0x%08x CreatorID:0x%08x Pointer:0x%s\n",
             static_cast<unsigned>(record.ComponentID), static_cast<unsigned>(record.CreatorID),
             FormatPointer(record.Pointer, false).text);
  }
  DebugOut("%s", kRule);
}

void DestroyLiveComponentRegistry() {
  while (g_records != nullptr) {
    RecordNode* first = g_records;
    g_records = first->Next;
    delete first;
  }
}

}  // namespace kavri

// The implementation every component class derives from: the three slots of
// IComponent and the release protocol. Generic over the component's
// interface, its ComponentID and its constant.
#ifndef KAVRI_COMPONENT_COMPONENT_BASE_H_
#define KAVRI_COMPONENT_COMPONENT_BASE_H_

#include <cstdint>

#include "component/connection_holder.h"
#include "kavri/component.h"
#include "platform/platform.h"
#include "runtime/live_component_registry.h"

namespace kavri {

// The interface comes first, so a component's IComponent pointer is the
// address of the object: the key of its record in the live registry.
template <class Interface, ComponentID kComponentID, int32_t kComponentConstant>
class CComponentBase : public Interface, public CConnectionHolder {
 public:
  ComponentID GetComponentID() override { return kComponentID; }

  int32_t GetComponentConstant() override { return kComponentConstant; }

  // One Release ends the component; there is no count of holders. A busy
  // component stays alive, and nothing in this module completes its release.
  void Release() override {
    Held = 0;
    if (BusyCount != 0) return;
    OnRelease();
    DropAll();
    RemoveLiveComponent(static_cast<IComponent*>(this));
    delete this;
  }

  // The release hook, run once on the intact component before anything is
  // torn down. Declared ahead of the destructor so that it takes the slot
  // right behind the interface's own.
  virtual void OnRelease() = 0;

 protected:
  CComponentBase() = default;

  ~CComponentBase() override {
    // Only Release may destroy a component, and it leaves both at 0.
    if (Held != 0 || BusyCount != 0) platform::BreakIfDebuggerAttached();
  }

  int32_t Held = 1;
  int32_t BusyCount = 0;
};

}  // namespace kavri

#endif  // KAVRI_COMPONENT_COMPONENT_BASE_H_

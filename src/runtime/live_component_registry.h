// One record for every component that CreateComponent handed out and that has
// not been released; the records still there at unload are reported as
// leaked. A diagnostic only: it never calls, releases or frees a component.
#ifndef KAVRI_RUNTIME_LIVE_COMPONENT_REGISTRY_H_
#define KAVRI_RUNTIME_LIVE_COMPONENT_REGISTRY_H_

#include "kavri/component.h"

namespace kavri {

struct ComponentRecord {
  ::kavri::ComponentID ComponentID;
  ::kavri::CreatorID CreatorID;
  IComponent* Pointer;
};

// Frees the records left, at unload after the leak report; nothing else
// is touched.
void DestroyLiveComponentRegistry();

// Records the component under its pointer; a record already there is
// overwritten.
void RecordLiveComponent(IComponent* component, ComponentID componentId, CreatorID creatorId);

// Erases the component's record, or reports that it has none.
void RemoveLiveComponent(IComponent* component);

// Sends the leak report: nothing when no record is left, else a rule line, the
// count, one line per record in ascending address order and a rule line.
void ReportLeakedComponents();

}  // namespace kavri

#endif  // KAVRI_RUNTIME_LIVE_COMPONENT_REGISTRY_H_

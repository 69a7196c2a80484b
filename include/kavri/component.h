// The root interface of every component and the identifiers the host passes.
#ifndef KAVRI_COMPONENT_H_
#define KAVRI_COMPONENT_H_

#include <stdint.h>

namespace kavri {

// Names a component class. 0 is never registered.
using ComponentID = int32_t;

// Who asked for a component; recorded and reported, never interpreted.
using CreatorID = uint32_t;

// Every component interface starts with these three slots. There is no
// virtual destructor: a holder ends a component with Release, never with
// delete, so the memory is freed inside the module that allocated it.
class IComponent {
 public:
  virtual ComponentID GetComponentID() = 0;    // slot 0
  virtual int32_t GetComponentConstant() = 0;  // slot 1
  virtual void Release() = 0;                  // slot 2

 protected:
  ~IComponent() = default;
};

}  // namespace kavri

#endif  // KAVRI_COMPONENT_H_

// The components that a component holds, and the connections that go with
// them; all given up, each held component released once, when the component
// is released and once more when it is destroyed.
#ifndef KAVRI_COMPONENT_CONNECTION_HOLDER_H_
#define KAVRI_COMPONENT_CONNECTION_HOLDER_H_

#include <cstdint>
#include <list>
#include <map>

#include "component/connection_source.h"
#include "kavri/component.h"
#include "runtime/pointer_order.h"

namespace kavri {

struct ConnectionEntry {
  int32_t Reserved;
  int32_t Cookie;             // 0: nothing to undo
  IConnectionSource* Source;  // null: nothing to undo
};

class CConnectionHolder {
 public:
  CConnectionHolder() = default;
  CConnectionHolder(const CConnectionHolder&) = delete;
  CConnectionHolder& operator=(const CConnectionHolder&) = delete;

  // Deleting through this part destroys the whole component.
  virtual ~CConnectionHolder();

  // Drops every held component, then every component left in Connections.
  void DropAll();

  // Detaches the component in the variable, releases it and nulls the
  // variable: 1, or 0 when the variable held null.
  int32_t DropComponent(IComponent*& component);

  // Erases every HeldComponents entry of the component; then the result of
  // RemoveConnection.
  int32_t Detach(IComponent* component);

  // Disconnects (when Source and Cookie are set) and erases the component's
  // entry: 1, or 0 for null or a component without an entry.
  int32_t RemoveConnection(IComponent* component);

 protected:
  std::list<IComponent*> HeldComponents;
  std::map<IComponent*, ConnectionEntry, PointerOrder> Connections;
};

}  // namespace kavri

#endif  // KAVRI_COMPONENT_CONNECTION_HOLDER_H_

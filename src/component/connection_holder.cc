#include "component/connection_holder.h"

namespace kavri {

CConnectionHolder::~CConnectionHolder() { DropAll(); }

void CConnectionHolder::DropAll() {
  // Every drop takes the first element afresh: a drop erases all entries of
  // its component, and a release may change the containers.
  while (!HeldComponents.empty()) {
    IComponent* component = HeldComponents.front();
    DropComponent(component);
  }
  while (!Connections.empty()) {
    IComponent* component = Connections.begin()->first;
    DropComponent(component);
  }
}

int32_t CConnectionHolder::DropComponent(IComponent*& component) {
  Detach(component);
  if (component == nullptr) return 0;
  component->Release();
  component = nullptr;
  return 1;
}

int32_t CConnectionHolder::Detach(IComponent* component) {
  HeldComponents.remove(component);
  return RemoveConnection(component);
}

int32_t CConnectionHolder::RemoveConnection(IComponent* component) {
  if (component == nullptr) return 0;
  auto found = Connections.find(component);
  if (found == Connections.end()) return 0;
  const ConnectionEntry& entry = found->second;
  if (entry.Source != nullptr && entry.Cookie != 0) entry.Source->Disconnect(entry.Cookie);
  Connections.erase(found);
  return 1;
}

}  // namespace kavri

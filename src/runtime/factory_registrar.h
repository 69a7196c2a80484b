// A module-static object whose construction enters a component class in the
// factory table. It constructs the live component registry first, so the
// registry exists before any factory does, whatever the order in which the
// linker lays out the module's static initialisers.
#ifndef KAVRI_RUNTIME_FACTORY_REGISTRAR_H_
#define KAVRI_RUNTIME_FACTORY_REGISTRAR_H_

#include "runtime/factory_table.h"
#include "runtime/live_component_registry.h"

namespace kavri {

class FactoryRegistrar {
 public:
  FactoryRegistrar(ComponentID componentId, ComponentFactory factory) {
    ConstructLiveComponentRegistry();
    RegisterComponentFactory(componentId, factory);
  }
};

}  // namespace kavri

#endif  // KAVRI_RUNTIME_FACTORY_REGISTRAR_H_

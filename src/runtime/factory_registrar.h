// A module-static object whose construction enters a component class in the
// factory table. The live component registry needs no construction: it is
// constant-initialised, there before any static initialiser runs.
#ifndef KAVRI_RUNTIME_FACTORY_REGISTRAR_H_
#define KAVRI_RUNTIME_FACTORY_REGISTRAR_H_

#include "runtime/factory_table.h"

namespace kavri {

class FactoryRegistrar {
 public:
  FactoryRegistrar(ComponentID componentId, ComponentFactory factory) {
    RegisterComponentFactory(componentId, factory);
  }
};

}  // namespace kavri

#endif  // KAVRI_RUNTIME_FACTORY_REGISTRAR_H_

/*
 * Defines a component whose Ping answers 1 and two factories, one of which gives null. Registrars
 * at namespace scope take both under their ComponentIDs during static initialization, without a
 * call from a test.
 */
#include "support/probe_component.h"

#include <new>

#include "component/component_base.h"
#include "runtime/factory_registrar.h"

namespace kavri {
namespace test {
namespace {

class CProbe : public CComponentBase<IProbe, kProbeComponentID, kProbeComponentConstant> {
 public:
  int32_t Ping() override { return 1; }
  void OnRelease() override {}
};

IComponent* CreateProbe() { return new (std::nothrow) CProbe; }

IComponent* FailToCreate() { return nullptr; }

FactoryRegistrar g_probeRegistrar(kProbeComponentID, CreateProbe);
FactoryRegistrar g_failingRegistrar(kFailingComponentID, FailToCreate);

}  // namespace
}  // namespace test
}  // namespace kavri

// A small component for tests of the framework: ComponentID 9 makes a
// CProbe, ComponentID 10's factory always fails.
#ifndef KAVRI_TESTS_SUPPORT_PROBE_COMPONENT_H_
#define KAVRI_TESTS_SUPPORT_PROBE_COMPONENT_H_

#include <cstdint>

#include "kavri/component.h"

namespace kavri {
namespace test {

constexpr ComponentID kProbeComponentID = 9;
constexpr int32_t kProbeComponentConstant = 3;
constexpr ComponentID kFailingComponentID = 10;

class IProbe : public IComponent {
 public:
  virtual int32_t Ping() = 0;  // slot 3

 protected:
  ~IProbe() = default;
};

}  // namespace test
}  // namespace kavri

#endif  // KAVRI_TESTS_SUPPORT_PROBE_COMPONENT_H_

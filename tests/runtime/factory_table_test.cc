// The factory table's limits. A program of its own: the table is never
// cleared, so filling it would change every later test.
#include "runtime/factory_table.h"

#include <gtest/gtest.h>

#include "kavri/exports.h"
#include "support/debug_capture.h"
#include "support/probe_component.h"

namespace kavri {
namespace {

IComponent* FactoryA() { return nullptr; }
IComponent* FactoryB() { return nullptr; }

TEST(FactoryTableTest, FirstRegistrationWinsAndInvalidRowsAreIgnored) {
  uint32_t rows = FactoryRowCount();
  RegisterComponentFactory(500, FactoryA);
  RegisterComponentFactory(500, FactoryB);  // stored, never found
  EXPECT_EQ(rows + 2, FactoryRowCount());
  EXPECT_EQ(&FactoryA, FindComponentFactory(500));

  RegisterComponentFactory(0, FactoryA);
  RegisterComponentFactory(501, nullptr);
  EXPECT_EQ(rows + 2, FactoryRowCount());
  EXPECT_EQ(nullptr, FindComponentFactory(0));
  EXPECT_EQ(nullptr, FindComponentFactory(501));

  RegisterComponentFactory(-7, FactoryB);  // negative identifiers are accepted
  EXPECT_EQ(&FactoryB, FindComponentFactory(-7));
}

TEST(FactoryTableTest, HoldsOneHundredRowsAndIgnoresTheRest) {
  for (ComponentID id = 1000; FactoryRowCount() < kFactoryTableCapacity; ++id) {
    RegisterComponentFactory(id, FactoryA);
  }
  RegisterComponentFactory(2000, FactoryB);
  EXPECT_EQ(kFactoryTableCapacity, FactoryRowCount());
  EXPECT_EQ(nullptr, FindComponentFactory(2000));
  test::DebugCapture capture;
  EXPECT_EQ(nullptr, CreateComponent(2000, 1));
  EXPECT_NE(std::string::npos, capture.Text().find("Can't find the factory method"));
  // The rows registered at load are still there.
  EXPECT_NE(nullptr, FindComponentFactory(test::kProbeComponentID));
}

}  // namespace
}  // namespace kavri

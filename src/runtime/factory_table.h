// The factories of the module's component classes, keyed by ComponentID.
// Filled during the static initialisation; rows are never changed or removed.
#ifndef KAVRI_RUNTIME_FACTORY_TABLE_H_
#define KAVRI_RUNTIME_FACTORY_TABLE_H_

#include <cstdint>

#include "kavri/component.h"

namespace kavri {

// Creates one new component, or returns null when it cannot.
using ComponentFactory = IComponent* (*)();

struct FactoryEntry {
  ::kavri::ComponentID ComponentID;
  ComponentFactory Factory;
};

constexpr uint32_t kFactoryTableCapacity = 100;

struct FactoryTable {
  FactoryEntry Rows[kFactoryTableCapacity];
  uint32_t RowCount;
};

// Appends a row under the module lock; does nothing, silently, for a full
// table, ComponentID 0 or a null factory. A second row for a ComponentID is
// stored and never found: the first row wins.
void RegisterComponentFactory(ComponentID componentId, ComponentFactory factory);

// The factory of the first row for componentId, or null.
ComponentFactory FindComponentFactory(ComponentID componentId);

// The number of rows filled, read under the module lock.
uint32_t FactoryRowCount();

}  // namespace kavri

#endif  // KAVRI_RUNTIME_FACTORY_TABLE_H_

/*
 * Keeps the factories in a fixed array filled from the front and searched in row order, each
 * access under the module lock.
 */
#include "runtime/factory_table.h"

#include "runtime/module_lock.h"

namespace kavri {

namespace {
// Zero-initialised before any static initialiser runs.
FactoryTable g_factoryTable;
}  // namespace

void RegisterComponentFactory(ComponentID componentId, ComponentFactory factory) {
  ModuleLockGuard guard;
  // RowCount is also the next free index: at 99 the last row can still be filled, at 100 the table
  // is full.
  if (g_factoryTable.RowCount >= kFactoryTableCapacity || componentId == 0 || factory == nullptr) {
    return;
  }
  g_factoryTable.Rows[g_factoryTable.RowCount] = FactoryEntry{componentId, factory};
  ++g_factoryTable.RowCount;
}

ComponentFactory FindComponentFactory(ComponentID componentId) {
  ModuleLockGuard guard;
  for (uint32_t row = 0; row < g_factoryTable.RowCount; ++row) {
    if (g_factoryTable.Rows[row].ComponentID == componentId)
      return g_factoryTable.Rows[row].Factory;
  }
  return nullptr;
}

uint32_t FactoryRowCount() {
  ModuleLockGuard guard;
  return g_factoryTable.RowCount;
}

}  // namespace kavri

// Components ordered by their pointers taken as unsigned numbers of their
// own width: the order of the live registry's leak report and of a
// component's connections.
#ifndef KAVRI_RUNTIME_POINTER_ORDER_H_
#define KAVRI_RUNTIME_POINTER_ORDER_H_

#include <cstdint>

#include "kavri/component.h"

namespace kavri {

struct PointerOrder {
  bool operator()(const IComponent* left, const IComponent* right) const {
    return reinterpret_cast<uintptr_t>(left) < reinterpret_cast<uintptr_t>(right);
  }
};

}  // namespace kavri

#endif  // KAVRI_RUNTIME_POINTER_ORDER_H_

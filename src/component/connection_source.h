// An object that issues connections to components and ends them by cookie.
#ifndef KAVRI_COMPONENT_CONNECTION_SOURCE_H_
#define KAVRI_COMPONENT_CONNECTION_SOURCE_H_

#include <cstdint>

#include "kavri/component.h"

namespace kavri {

class IConnectionSource {
 public:
  // Slot 0: connects the sink and hands back the cookie that names the
  // connection.
  virtual int32_t Connect(IComponent* sink, int32_t* cookie) = 0;
  // Slot 1: ends the connection that the cookie names.
  virtual int32_t Disconnect(int32_t cookie) = 0;

 protected:
  ~IConnectionSource() = default;
};

}  // namespace kavri

#endif  // KAVRI_COMPONENT_CONNECTION_SOURCE_H_

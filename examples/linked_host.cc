// A host linked to the module: CreateComponent and SetDLLRegistry are
// resolved when the program starts.
#include <cstdio>

#include "kavri/client_storage.h"
#include "kavri/exports.h"

int main() {
  SetDLLRegistry(nullptr);
  auto* storage =
      static_cast<kavri::IClientStorage*>(CreateComponent(kavri::kStorageComponentID, 2));
  if (storage == nullptr) return 1;
  kavri::ProxySettings proxy = {};
  int answer = storage->GetProxySettings(&proxy);
  std::printf("component %d, proxy type %d\n", storage->GetComponentID(), proxy.ProxyType);
  storage->Release();
  return answer == 1 ? 0 : 1;
}

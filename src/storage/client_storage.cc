#include "storage/client_storage.h"

#include <new>

#include "runtime/factory_registrar.h"

namespace kavri {

namespace {
FactoryRegistrar g_clientStorageRegistrar(kStorageComponentID, CreateClientStorage);
}  // namespace

CClientStorage::CClientStorage() : logger_(kStorageComponentID) {}

// Nothing to flush or close: no file stays open between calls.
void CClientStorage::OnRelease() {}

IComponent* CreateClientStorage() { return new (std::nothrow) CClientStorage; }

}  // namespace kavri

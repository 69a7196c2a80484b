// The proxy settings of the installation.
#include "storage/client_storage.h"

namespace kavri {

int32_t CClientStorage::GetProxySettings(ProxySettings*) { return 0; }

int32_t CClientStorage::SaveProxySettings(const ProxySettings*) { return 0; }

}  // namespace kavri

// The number of the account used last: Config\Info.ini, [Public] LastVexaUin.
#include "storage/client_storage.h"
#include "storage/storage_files.h"

namespace kavri {

int32_t CClientStorage::GetLastUin(uint32_t* uin) {
  uint32_t value = 0;
  if (uin != nullptr) {
    ReadIniInt(kInfoFileName, "Public", "LastVexaUin", &value);
    *uin = value;
  }
  return value != 0 ? 1 : 0;
}

void CClientStorage::SetLastUin(uint32_t uin) {
  WriteIniUInt(kInfoFileName, "Public", "LastVexaUin", uin);
}

}  // namespace kavri

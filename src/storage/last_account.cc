// The number of the account used last: Config\Info.ini, [Public] LastVexaUin.
#include "storage/client_storage.h"
#include "storage/storage_files.h"

namespace kavri {

int32_t CClientStorage::GetLastUin(uint32_t* uin) {
  uint32_t value = 0;
  if (uin == nullptr) return 0;
  bool read = ReadIniInt(kInfoFileName, "Public", "LastVexaUin", &value) == 1;
  *uin = value;
  return read && value != 0 ? 1 : 0;
}

bool CClientStorage::SetLastUin(uint32_t uin) {
  return WriteIniUInt(kInfoFileName, "Public", "LastVexaUin", uin) == 1;
}

}  // namespace kavri

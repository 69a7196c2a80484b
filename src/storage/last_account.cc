// The number of the account used last: Config\Info.ini, [Public] LastVexaUin.
#include "platform/profile_number.h"
#include "storage/client_storage.h"
#include "storage/storage_files.h"

namespace kavri {

namespace {

// "0" for the stored last account when it is the account in `context`, else
// nothing to change. The stored number is taken as a reader of the key
// takes it: an empty or missing value names no account.
bool NoneWhenLast(const char* stored, const char** value, void* context) {
  const uint32_t uin = *static_cast<const uint32_t*>(context);
  const uint32_t last =
      stored == nullptr || stored[0] == '\0' ? 0 : platform::StoredProfileNumber(stored);
  *value = last == uin ? "0" : nullptr;
  return true;
}

}  // namespace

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

bool CClientStorage::ForgetLastUin(uint32_t uin) {
  platform::ProfileChange change = {"LastVexaUin", nullptr, NoneWhenLast, &uin};
  return WriteIniValues(kInfoFileName, "Public", &change, 1) == 1;
}

}  // namespace kavri

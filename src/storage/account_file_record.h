// One record of Config\Account.cfg: 25 bytes, fields back to back,
// little-endian, no header; record n starts at byte 25 * n.
#ifndef KAVRI_STORAGE_ACCOUNT_FILE_RECORD_H_
#define KAVRI_STORAGE_ACCOUNT_FILE_RECORD_H_

#include <cstddef>
#include <cstdint>

namespace kavri {

#pragma pack(push, 1)
struct AccountFileRecord {
  uint32_t Uin;             // valid above 10000; 0 in a cleared record
  uint8_t AccountData[16];  // the host's, never interpreted
  uint8_t AccountFlag;      // the host's, never interpreted
  uint32_t SaveTime;        // seconds since 1970-01-01 UTC, unsigned
};
#pragma pack(pop)

static_assert(sizeof(AccountFileRecord) == 25, "AccountFileRecord layout");
static_assert(offsetof(AccountFileRecord, Uin) == 0, "AccountFileRecord layout");
static_assert(offsetof(AccountFileRecord, AccountData) == 4, "AccountFileRecord layout");
static_assert(offsetof(AccountFileRecord, AccountFlag) == 20, "AccountFileRecord layout");
static_assert(offsetof(AccountFileRecord, SaveTime) == 21, "AccountFileRecord layout");

constexpr uint32_t kAccountRecordSize = sizeof(AccountFileRecord);

// A record counts only when its number is above this.
constexpr uint32_t kHighestInvalidUin = 10000;

// A save keeps at most this many accounts listed: it evicts the oldest
// before it appends once this many are.
constexpr uint16_t kAccountLimit = 10;

}  // namespace kavri

#endif  // KAVRI_STORAGE_ACCOUNT_FILE_RECORD_H_

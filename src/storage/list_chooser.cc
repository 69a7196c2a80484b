#include "storage/list_chooser.h"

#include <cstddef>
#include <cstring>

namespace kavri {

namespace {

void FillEntry(const uint8_t* record, AccountInfo* entry) {
  AccountFileRecord fields;
  memcpy(&fields, record, sizeof fields);
  entry->Size = sizeof(AccountInfo);
  entry->Uin = fields.Uin;
  entry->SaveTime = fields.SaveTime;
  entry->AccountFlag = fields.AccountFlag;
  memcpy(entry->AccountData, fields.AccountData, sizeof entry->AccountData);
  // 0 unless the account's Config.ini says otherwise.
  entry->IfIncog = 0;
}

uint32_t Read32(const uint8_t* bytes) {
  uint32_t value;
  memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

ListChooser::ListChooser(AccountList* list) : list_(list) { list_->Count = 0; }

void ListChooser::Offer(const uint8_t* records, uint32_t count) {
  // In locals, which the stores to the tables cannot alias.
  uint32_t listed = list_->Count;
  uint32_t first = first_;
  const uint8_t* const end = records + static_cast<size_t>(count) * kAccountRecordSize;
  for (const uint8_t* record = records; record != end; record += kAccountRecordSize) {
    if (Read32(record + offsetof(AccountFileRecord, Uin)) <= kHighestInvalidUin) continue;
    const uint32_t time = Read32(record + offsetof(AccountFileRecord, SaveTime));
    uint32_t place;
    if (listed < kAccountListCapacity) {
      place = listed++;
    } else {
      // Only a file written by something else holds more than the list can:
      // then a newer record takes the place of the oldest entry.
      place = byAge_[first];
      if (time <= times_[place]) continue;
      first = (first + 1) % kRingSize;
    }
    times_[place] = time;
    chosen_[place] = record;
    // Into the order of age, from the newest end back to where it belongs.
    uint32_t at = listed - 1;
    for (; at > 0; --at) {
      const uint32_t before = byAge_[(first + at - 1) % kRingSize];
      if (Older(before, place)) break;
      byAge_[(first + at) % kRingSize] = before;
    }
    byAge_[(first + at) % kRingSize] = place;
  }
  list_->Count = static_cast<uint16_t>(listed);
  first_ = first;
  // The records offered may not outlive the call.
  for (uint32_t place = 0; place < listed; ++place) {
    if (chosen_[place] == records_[place]) continue;
    memcpy(records_[place], chosen_[place], kAccountRecordSize);
    chosen_[place] = records_[place];
  }
}

void ListChooser::Finish() {
  for (uint32_t place = 0; place < list_->Count; ++place) {
    FillEntry(records_[place], &list_->Entries[place]);
  }
}

}  // namespace kavri

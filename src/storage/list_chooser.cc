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

// A place of the ring of ages, taken round.
uint32_t Wrap(uint32_t place) {
  return place >= kAccountListCapacity ? place - kAccountListCapacity : place;
}

uint32_t Read32(const uint8_t* bytes) {
  uint32_t value;
  memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

ListChooser::ListChooser(AccountList* list) : list_(list) { list_->Count = 0; }

void ListChooser::Offer(const uint8_t* record) {
  if (Read32(record + offsetof(AccountFileRecord, Uin)) <= kHighestInvalidUin) return;
  const uint32_t time = Read32(record + offsetof(AccountFileRecord, SaveTime));
  uint32_t place;
  if (list_->Count < kAccountListCapacity) {
    place = list_->Count++;
  } else {
    // Only a file written by something else holds more than the list can:
    // then a newer record takes the place of the oldest entry.
    place = byAge_[first_];
    if (time <= times_[place]) return;
    first_ = Wrap(first_ + 1);
    --entered_;
  }
  times_[place] = time;
  // The entry itself is made once, at the end, from the record's bytes.
  memcpy(records_[place], record, kAccountRecordSize);
  Enter(place);
}

void ListChooser::Finish() {
  for (uint32_t place = 0; place < list_->Count; ++place) {
    FillEntry(records_[place], &list_->Entries[place]);
  }
}

void ListChooser::Enter(uint32_t place) {
  // From the newest end back to where the entry belongs.
  uint32_t at = entered_++;
  while (at > 0) {
    uint32_t before = byAge_[Wrap(first_ + at - 1)];
    if (Older(before, place)) break;
    byAge_[Wrap(first_ + at)] = static_cast<uint8_t>(before);
    --at;
  }
  byAge_[Wrap(first_ + at)] = static_cast<uint8_t>(place);
}

}  // namespace kavri

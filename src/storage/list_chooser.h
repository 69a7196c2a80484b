// The accounts that a listing keeps, chosen as the records of the account
// file go by.
#ifndef KAVRI_STORAGE_LIST_CHOOSER_H_
#define KAVRI_STORAGE_LIST_CHOOSER_H_

#include <cstdint>

#include "kavri/client_storage.h"
#include "storage/account_file_record.h"

namespace kavri {

// Chooses the accounts of a listing as the records go by: every valid one
// while the list has room; then each one newer than the oldest entry takes
// its place (the first of equally old entries in list order), so that no
// account listed is older than one left out. The entries' places are kept
// in order of age, oldest first, with their times beside them: a record
// that is not newer costs one comparison, and one newer than all (as in a
// file of accounts saved one after another) a few more.
class ListChooser {
 public:
  // Starts the list empty.
  explicit ListChooser(AccountList* list);

  // A record: 25 bytes as the file holds them.
  void Offer(const uint8_t* record);
  void Offer(const AccountFileRecord& record) { Offer(reinterpret_cast<const uint8_t*>(&record)); }

  // Makes the list's entries of the records chosen.
  void Finish();

 private:
  // Whether the entry in place `left` is older than the one in `right`.
  bool Older(uint32_t left, uint32_t right) const {
    return times_[left] < times_[right] || (times_[left] == times_[right] && left < right);
  }
  // Puts the entry in place `place` into the order of age.
  void Enter(uint32_t place);

  AccountList* list_;
  uint32_t times_[kAccountListCapacity];
  uint8_t records_[kAccountListCapacity][kAccountRecordSize];
  // The entries' places by age, oldest first: a ring from first_.
  uint8_t byAge_[kAccountListCapacity];
  uint32_t first_ = 0;
  uint32_t entered_ = 0;
};

}  // namespace kavri

#endif  // KAVRI_STORAGE_LIST_CHOOSER_H_

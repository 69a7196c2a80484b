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

  // Records as the file holds them, `count` of 25 bytes, where they lie:
  // an entry taken from them points at its record until the end of the
  // call, and is copied only then, so that a record a newer one soon pushes
  // out is never copied.
  void Offer(const uint8_t* records, uint32_t count);
  void Offer(const AccountFileRecord& record) {
    Offer(reinterpret_cast<const uint8_t*>(&record), 1);
  }

  // Makes the list's entries of the records chosen.
  void Finish();

 private:
  // Whether the entry in place `left` is older than the one in `right`.
  bool Older(uint32_t left, uint32_t right) const {
    return times_[left] < times_[right] || (times_[left] == times_[right] && left < right);
  }
  // The ring of ages: a power of two, taken round with a mask.
  static constexpr uint32_t kRingSize = 32;
  static_assert(kRingSize >= kAccountListCapacity, "the ring holds every entry");

  AccountList* list_;
  uint32_t times_[kAccountListCapacity];
  // Each entry's record: in records_ once copied, else where it was offered.
  const uint8_t* chosen_[kAccountListCapacity];
  uint8_t records_[kAccountListCapacity][kAccountRecordSize];
  // The entries' places by age, oldest first, from first_ round the ring.
  uint32_t byAge_[kRingSize];
  uint32_t first_ = 0;
};

}  // namespace kavri

#endif  // KAVRI_STORAGE_LIST_CHOOSER_H_

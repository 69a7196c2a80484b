#include "account_file_plan.h"

#include <algorithm>
#include <numeric>

#include "kavri/client_storage.h"

namespace kavri {
namespace tool {

namespace {

// The places of the records in the order of the module's listing, newest
// first: the exchange sort of CClientStorage::SortAccountList, whose order
// among equally old records is the one the module's eviction goes by.
std::vector<size_t> ListingOrder(const std::vector<InspectedRecord>& records) {
  std::vector<size_t> order(records.size());
  std::iota(order.begin(), order.end(), 0);
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    for (size_t j = i + 1; j < order.size(); ++j) {
      if (records[order[j]].saveTime > records[order[i]].saveTime) std::swap(order[i], order[j]);
    }
  }
  return order;
}

// The record a save of the module evicts: the oldest, and of equally old
// ones the first in the listing's order.
size_t EvictedBySave(const std::vector<InspectedRecord>& listed) {
  const std::vector<size_t> order = ListingOrder(listed);
  size_t victim = order.front();
  for (size_t place : order) {
    if (listed[place].saveTime < listed[victim].saveTime) victim = place;
  }
  return victim;
}

}  // namespace

bool AccountFilePlan::Keeps(uint64_t index) const {
  return std::any_of(kept.begin(), kept.end(),
                     [index](const InspectedRecord& record) { return record.index == index; });
}

bool AccountFilePlan::KeepsAccount(uint32_t number) const {
  return std::any_of(kept.begin(), kept.end(),
                     [number](const InspectedRecord& record) { return record.number == number; });
}

bool AccountFilePlan::Strips(const InspectedRecord& record) const {
  return record.number != keeper && record.HasFlagOrData();
}

bool AccountFilePlan::ChangesTheFile() const {
  return recordsInFile != kept.size() ||
         std::any_of(kept.begin(), kept.end(),
                     [this](const InspectedRecord& record) { return Strips(record); });
}

std::vector<InspectedRecord> AccountFilePlan::Listed() const {
  std::vector<InspectedRecord> listed;
  for (size_t place : ListingOrder(kept)) listed.push_back(kept[place]);
  return listed;
}

std::string AccountFilePlan::KeeperText() const {
  switch (keeperIs) {
    case Keeper::kLastAccount:
      return std::to_string(keeper) + ", the account saved last";
    case Keeper::kOnlyOneKept:
      return std::to_string(keeper) + ", the only account kept that carries them";
    case Keeper::kNewest:
      return std::to_string(keeper) + ", the newest account";
    case Keeper::kNone:
      break;
  }
  return "every account";
}

std::string AccountFilePlan::NewFileBytes() const {
  std::string bytes;
  for (const InspectedRecord& record : kept) bytes += record.Bytes(!Strips(record));
  return bytes;
}

void PlanChooser::Offer(const InspectedRecord& record) {
  ++records_;
  if (record.state != RecordState::kValid || record.SavedInTheFuture(now_)) return;
  const bool full = candidates_.size() == kAccountListCapacity;
  // Older than every candidate: neither a new one nor newer than its own
  // account's. A record comes after every candidate in the file, so one as
  // old as the weakest is newer than it.
  if (full && record.saveTime < candidates_[weakest_].saveTime) return;
  auto same = std::find_if(
      candidates_.begin(), candidates_.end(),
      [&record](const InspectedRecord& candidate) { return candidate.number == record.number; });
  if (same != candidates_.end()) {
    if (record.saveTime < same->saveTime) return;
    *same = record;
  } else if (!full) {
    candidates_.push_back(record);
  } else {
    candidates_[weakest_] = record;
  }
  const auto older = [](const InspectedRecord& left, const InspectedRecord& right) {
    return left.saveTime < right.saveTime ||
           (left.saveTime == right.saveTime && left.index < right.index);
  };
  weakest_ = static_cast<size_t>(std::min_element(candidates_.begin(), candidates_.end(), older) -
                                 candidates_.begin());
}

// A file of more accounts than the module keeps comes from elsewhere. Of
// the accounts' newest records, in the order of the file, repair evicts one
// at a time by the module's own rule until ten are left: the oldest, and of
// equally old ones the first in the order of the module's listing of those
// left (its exchange sort). Of eleven accounts of a record each it so
// evicts the one that a save of a new account would. Of more than twenty,
// more than the module lists, those beyond the twenty newest go first (of
// equally old ones the one earlier in the file).
AccountFilePlan PlanChooser::Finish(uint32_t lastAccount) const {
  AccountFilePlan plan;
  plan.recordsInFile = records_;
  plan.kept = candidates_;
  std::sort(plan.kept.begin(), plan.kept.end(),
            [](const InspectedRecord& left, const InspectedRecord& right) {
              return left.index < right.index;
            });
  while (plan.kept.size() > kAccountLimit) {
    plan.kept.erase(plan.kept.begin() + static_cast<std::ptrdiff_t>(EvictedBySave(plan.kept)));
  }
  if (plan.kept.empty()) return plan;
  // The last account is the one the module saved last, and its save left
  // flag and data on its records alone. Without it (LastVexaUin is none,
  // or its write was cut off), the one account that carries them, which
  // the last save left them to though another may be newer: the clock may
  // have been set back since. Else the newest account: of equally new ones
  // one that carries them, as the one saved last among them would, or the
  // first listed.
  if (lastAccount != 0 && plan.KeepsAccount(lastAccount)) {
    plan.keeper = lastAccount;
    plan.keeperIs = AccountFilePlan::Keeper::kLastAccount;
    return plan;
  }
  std::vector<uint32_t> carrying;
  for (const InspectedRecord& record : plan.kept) {
    if (record.HasFlagOrData()) carrying.push_back(record.number);
  }
  if (carrying.size() == 1) {
    plan.keeper = carrying.front();
    plan.keeperIs = AccountFilePlan::Keeper::kOnlyOneKept;
    return plan;
  }
  const std::vector<size_t> order = ListingOrder(plan.kept);
  const uint32_t newest = plan.kept[order.front()].saveTime;
  plan.keeper = plan.kept[order.front()].number;
  plan.keeperIs = AccountFilePlan::Keeper::kNewest;
  for (size_t place : order) {
    const InspectedRecord& record = plan.kept[place];
    if (record.saveTime == newest && record.HasFlagOrData()) {
      plan.keeper = record.number;
      break;
    }
  }
  return plan;
}

RecordFate FateOf(const InspectedRecord& record, const AccountFilePlan& plan, int64_t now) {
  switch (record.state) {
    case RecordState::kCleared:
      return RecordFate::kCleared;
    case RecordState::kInvalidNumber:
      return RecordFate::kInvalidNumber;
    case RecordState::kShortPiece:
      return RecordFate::kShortPiece;
    case RecordState::kValid:
      break;
  }
  if (record.SavedInTheFuture(now)) return RecordFate::kSavedInTheFuture;
  if (plan.Keeps(record.index)) {
    return plan.Strips(record) ? RecordFate::kKeptWithoutFlagAndData : RecordFate::kKept;
  }
  return plan.KeepsAccount(record.number) ? RecordFate::kOlderRecord : RecordFate::kEvicted;
}

}  // namespace tool
}  // namespace kavri

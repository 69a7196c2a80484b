// What repair keeps of Config/Account.cfg, chosen as its records go by, with
// memory for a few records whatever the file's length: of each account its
// newest record, none saved in the future, at most the ten newest accounts,
// and flag and data on the records of one account alone, as a save of the
// module leaves them.
#ifndef KAVRI_TOOLS_ACCOUNT_FILE_PLAN_H_
#define KAVRI_TOOLS_ACCOUNT_FILE_PLAN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "inspected_record.h"

namespace kavri {
namespace tool {

struct AccountFilePlan {
  uint64_t recordsInFile = 0;  // a short piece counts as one
  // The records kept, in the order of the file, as the file holds them.
  std::vector<InspectedRecord> kept;
  // Why an account keeps the flag and data on its records.
  enum class Keeper {
    kNone,         // no account is kept
    kLastAccount,  // the account saved last, as LastVexaUin says
    kOnlyOneKept,  // the only account kept that carries them
    kNewest,       // the newest account kept
  };
  // The account whose records keep their flag and data; 0 when no account
  // is kept.
  uint32_t keeper = 0;
  Keeper keeperIs = Keeper::kNone;

  bool Keeps(uint64_t index) const;
  bool KeepsAccount(uint32_t number) const;
  // Whether the kept record loses its flag and data.
  bool Strips(const InspectedRecord& kept) const;
  // Whether the new file differs from the old one.
  bool ChangesTheFile() const;
  // The kept records in the order of the module's listing, newest first.
  std::vector<InspectedRecord> Listed() const;
  // "20003, the account saved last", and the like.
  std::string KeeperText() const;
  // The new file: the kept records, each without flag and data but the
  // keeper's.
  std::string NewFileBytes() const;
};

class PlanChooser {
 public:
  explicit PlanChooser(int64_t now) : now_(now) {}

  // Every record of the file, in its order.
  void Offer(const InspectedRecord& record);
  AccountFilePlan Finish(uint32_t lastAccount) const;

 private:
  int64_t now_;
  uint64_t records_ = 0;
  // The newest record of each of the newest accounts so far, newer being a
  // later save time or, for equal times, a later place in the file; at most
  // as many as the module lists.
  std::vector<InspectedRecord> candidates_;
  size_t weakest_ = 0;  // the candidate the next newer account takes the place of
};

// What repair does with a record, given its plan.
enum class RecordFate {
  kKept,
  kKeptWithoutFlagAndData,
  kCleared,
  kInvalidNumber,
  kShortPiece,
  kSavedInTheFuture,
  kOlderRecord,  // of an account kept, whose newest record stays
  kEvicted,      // of an account beyond the ten newest
};

RecordFate FateOf(const InspectedRecord& record, const AccountFilePlan& plan, int64_t now);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_ACCOUNT_FILE_PLAN_H_

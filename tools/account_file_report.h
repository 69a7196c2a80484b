// A read-only look at Config/Account.cfg, taken record by record as its
// blocks go by: the counts of each state, what no save of the module leaves
// in a file, and what repair would keep of it. Memory stays bounded whatever
// the file's length.
#ifndef KAVRI_TOOLS_ACCOUNT_FILE_REPORT_H_
#define KAVRI_TOOLS_ACCOUNT_FILE_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "account_file_plan.h"
#include "inspected_record.h"

namespace kavri {
namespace tool {

// The valid records whose numbers are kept to count the accounts and find
// those held twice: 16 MiB of numbers. A file of more is garbage, and says
// so as it is.
constexpr size_t kCountedNumbersLimit = size_t{4} << 20;

// How many account numbers a JSON list names at most, and a text.
constexpr size_t kListedNumbers = 100;
constexpr size_t kNumbersInText = 10;

// Account numbers: those listed, and how many there are in all (unknown
// when there were too many to count).
struct NumberList {
  std::vector<uint32_t> listed;  // ascending, at most kListedNumbers
  bool counted = true;
  uint64_t count = 0;
};

struct AccountFileReport {
  uint64_t length = 0;   // of the bytes read
  uint64_t records = 0;  // a short piece counts as one
  uint64_t valid = 0;
  uint64_t cleared = 0;
  uint64_t invalidNumber = 0;
  bool hasShortPiece = false;
  InspectedRecord shortPiece;
  uint64_t savedInTheFuture = 0;  // valid records
  uint32_t latestSaveTime = 0;    // of those
  // The accounts: counted when the valid records are no more than
  // kCountedNumbersLimit; else `accounts` is the count among the first
  // that many.
  bool accountsCounted = true;
  uint64_t accounts = 0;
  NumberList duplicates;  // accounts held by more than one valid record
  // Accounts other than the plan's keeper with a flag or data on a record.
  NumberList flagOrDataElsewhere;
  uint32_t lastAccount = 0;  // as given to the scan; 0: none, or not known
  bool lastAccountOnFile = false;
  AccountFilePlan plan;

  bool LengthIsWholeRecords() const { return length % kRecordSize == 0; }
  uint64_t ClearedPercent() const { return records == 0 ? 0 : cleared * 100 / records; }
};

class AccountFileScan {
 public:
  // `now` is the tool's clock, seconds since 1970; `lastAccount` the
  // installation's last account when it is known.
  AccountFileScan(int64_t now, uint32_t lastAccount);

  // Every record of the file, in its order.
  void Take(const InspectedRecord& record);
  AccountFileReport Finish();

 private:
  AccountFileReport report_;
  int64_t now_;
  PlanChooser chooser_;
  std::vector<uint32_t> numbers_;  // of the valid records, up to the limit
  std::set<uint32_t> flagged_;     // accounts with a flag or data, up to a few more than listed
  bool flaggedCounted_ = true;
};

// What is wrong with the file, in words for the person looking after the
// installation.
struct AccountFileProblem {
  const char* severity;  // "error": data is wrong or lost; "warning": it works, but wants mending
  std::string problem;
  std::string action;
};
std::vector<AccountFileProblem> ProblemsOf(const AccountFileReport& report);

// "20001, 20002 and 20005", with "and N more" past kNumbersInText.
std::string NumbersText(const NumberList& numbers);

// "1 record", "2 records".
std::string Count(uint64_t count, const std::string& singular, const std::string& plural);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_ACCOUNT_FILE_REPORT_H_

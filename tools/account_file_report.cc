/*
 * Judges an account file from one pass over its records. Take counts each record, offers it to the
 * plan chooser and collects account numbers up to fixed limits; Finish, called after the last
 * record, works out the plan, the distinct accounts and the duplicates; ProblemsOf turns that
 * report into findings with a severity and an action. Where a limit is passed, a mark in the
 * report turns false, and the texts then say "more" instead of giving a total.
 */
#include "account_file_report.h"

#include <algorithm>

#include "text_output.h"

namespace kavri {
namespace tool {

namespace {

// Wrapped in std::string where it is used, because an array and a literal cannot be joined with +.
const char kRepair[] = "kavri-storage repair";

// The first of ascending numbers, and how many there are.
NumberList ListOf(const std::vector<uint32_t>& numbers) {
  NumberList list;
  for (uint32_t number : numbers) {
    // Numbers beyond the limit still raise the count, from which NumbersText tells how many are
    // left out.
    if (list.listed.size() < kListedNumbers) list.listed.push_back(number);
    ++list.count;
  }
  return list;
}

}  // namespace

// Zero takes the plural: "0 accounts".
std::string Count(uint64_t count, const std::string& singular, const std::string& plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

// Three numbers, all named, read "1, 2 and 3"; if only two of five are named, "1, 2 and 3 more".
// The last comma becomes "and" only when nothing follows, or the text would have "and" twice.
std::string NumbersText(const NumberList& numbers) {
  const size_t named = std::min(numbers.listed.size(), kNumbersInText);
  const bool more = !numbers.counted || numbers.count > named;
  std::string text;
  for (size_t i = 0; i < named; ++i) {
    if (i > 0) text += i + 1 == named && !more ? " and " : ", ";
    text += std::to_string(numbers.listed[i]);
  }
  // The total is unknown here, so no number of further ones can be given.
  if (!numbers.counted) return text + " and more";
  if (more) text += " and " + std::to_string(numbers.count - named) + " more";
  return text;
}

// The chooser gets the same `now`, so the count of records saved in the future and the plan that
// drops them agree.
AccountFileScan::AccountFileScan(int64_t now, uint32_t lastAccount) : now_(now), chooser_(now) {
  report_.lastAccount = lastAccount;
}

void AccountFileScan::Take(const InspectedRecord& record) {
  ++report_.records;
  report_.length += record.length;
  // Has to come before the switch, whose early returns would hide cleared and invalid records from
  // the chooser. It counts every record, and the plan compares that count with the kept ones to
  // tell whether the file changes.
  chooser_.Offer(record);
  switch (record.state) {
    case RecordState::kCleared:
      ++report_.cleared;
      return;
    case RecordState::kInvalidNumber:
      ++report_.invalidNumber;
      return;
    case RecordState::kShortPiece:
      report_.hasShortPiece = true;
      report_.shortPiece = record;
      return;
    case RecordState::kValid:
      break;
  }
  ++report_.valid;
  if (record.number == report_.lastAccount) report_.lastAccountOnFile = true;
  if (record.SavedInTheFuture(now_)) {
    // Such a record still counts as valid and adds its number below, though the plan will not keep
    // it.
    ++report_.savedInTheFuture;
    report_.latestSaveTime = std::max(report_.latestSaveTime, record.saveTime);
  }
  // Bounds the memory for a long file. Exactly kCountedNumbersLimit valid records are still
  // counted in full; one more clears the mark.
  if (numbers_.size() < kCountedNumbersLimit) {
    numbers_.push_back(record.number);
  } else {
    report_.accountsCounted = false;
  }
  // Enough accounts to list those besides the keeper, and to know there
  // are more.
  if (record.HasFlagOrData() && flaggedCounted_ && flagged_.insert(record.number).second &&
      flagged_.size() > kListedNumbers + 1) {
    // From here on the condition stops before its insert, so the set ends at kListedNumbers + 2
    // accounts. Even with the keeper taken out, more than kListedNumbers remain.
    flaggedCounted_ = false;
  }
}

AccountFileReport AccountFileScan::Finish() {
  AccountFileReport report = report_;
  // Comes first because the flagged accounts are told apart by the plan's keeper.
  report.plan = chooser_.Finish(report.lastAccount);

  // Sorting brings equal numbers together, so comparing neighbours is enough. 20001, 20001, 20001,
  // 20002 give two accounts, and 20001 goes into `twice` once, as its third copy finds itself
  // already at the back.
  std::sort(numbers_.begin(), numbers_.end());
  std::vector<uint32_t> twice;
  for (size_t i = 0; i < numbers_.size(); ++i) {
    if (i == 0 || numbers_[i] != numbers_[i - 1]) {
      ++report.accounts;
    } else if (twice.empty() || twice.back() != numbers_[i]) {
      twice.push_back(numbers_[i]);
    }
  }
  // Beyond the limit not every number held twice is known: none is named.
  if (report.accountsCounted) report.duplicates = ListOf(twice);

  // With no account kept the keeper is 0, which no valid record carries, so nothing is removed.
  flagged_.erase(report.plan.keeper);
  report.flagOrDataElsewhere = ListOf(std::vector<uint32_t>(flagged_.begin(), flagged_.end()));
  report.flagOrDataElsewhere.counted = flaggedCounted_;
  return report;
}

// Adds the findings in a fixed order, not sorted by severity. RunInspect takes an empty result as
// a healthy file.
std::vector<AccountFileProblem> ProblemsOf(const AccountFileReport& file) {
  std::vector<AccountFileProblem> problems;
  if (file.duplicates.count > 0) {
    problems.push_back(
        {"error",
         (file.duplicates.count == 1 ? "account " + NumbersText(file.duplicates) + " is"
                                     : "accounts " + NumbersText(file.duplicates) + " are each") +
             " held by more than one record, and listed as many times",
         std::string(kRepair) + " keeps the newest record of each"});
  }
  if (!file.accountsCounted) {
    // `accounts` comes from the numbers collected before the limit, so the text speaks of the
    // first records alone. The duplicates are empty in this case, and the finding above stays out.
    problems.push_back(
        {"error",
         "it holds " + std::to_string(file.valid) +
             " valid records, too many for the tool to count its accounts and look for "
             "numbers held twice (it does so up to " +
             std::to_string(kCountedNumbersLimit) + "); the first " +
             std::to_string(kCountedNumbersLimit) + " alone are of " +
             Count(file.accounts, "account", "accounts") +
             (file.accounts > kAccountLimit ? ", more than the ten the module keeps" : ""),
         std::string(kRepair) + " keeps the ten newest accounts, one record each"});
  } else if (file.accounts > kAccountLimit) {
    problems.push_back({"warning",
                        std::to_string(file.accounts) +
                            " accounts are on file, more than the ten the module keeps: its "
                            "listing shows twenty at most, and a save evicts only one",
                        std::string(kRepair) + " keeps the ten newest"});
  }
  if (file.savedInTheFuture > 0) {
    problems.push_back(
        {"error",
         Count(file.savedInTheFuture, "record has a save time", "records have save times") +
             " in the future, the latest " + LocalDateTime(file.latestSaveTime) +
             ": the module lists such accounts as the newest, and a save evicts every other "
             "account before them",
         std::string(kRepair) + " drops them"});
  }
  const NumberList& strangers = file.flagOrDataElsewhere;
  // An uncounted list must be told whatever its count, since the count covers only what was
  // collected.
  if (!strangers.counted || strangers.count > 0) {
    const std::string accounts = strangers.counted
                                     ? Count(strangers.count, "account", "accounts")
                                     : "more than " + std::to_string(kListedNumbers) + " accounts";
    // The keeper is left out when there is none, for instance when the only flagged records were
    // saved in the future and no account is kept.
    problems.push_back(
        {"error",
         "a flag or data on the records of " + accounts +
             (file.plan.keeper != 0 ? " other than " + file.plan.KeeperText() : "") + " (" +
             NumbersText(strangers) +
             "): a save of the module clears them on every account but the one it saves, so "
             "they were written by another program, or the file holds random bytes",
         std::string(kRepair) + " clears them, as the module's next save would"});
  }
  if (file.invalidNumber > 0) {
    problems.push_back({"warning",
                        Count(file.invalidNumber, "record", "records") +
                            " with a number of 10000 or less that the module passes over",
                        std::string(kRepair) + " removes them"});
  }
  if (file.hasShortPiece) {
    const InspectedRecord& piece = file.shortPiece;
    // Its number decides whether the listing is mentioned: only one above kHighestInvalidNumber
    // makes the piece look like an account.
    problems.push_back({"warning",
                        "a short piece of " + std::to_string(piece.length) +
                            " bytes at its end (offset " + std::to_string(piece.offset) + ")" +
                            (piece.number > kHighestInvalidNumber
                                 ? ", which the module lists as account " +
                                       std::to_string(piece.number) + " with what it lacks as zeros"
                                 : "") +
                            ": its length is not a multiple of 25",
                        std::string(kRepair) + " drops it"});
  }
  // Cleared records worth compacting: most of the file, and many.
  constexpr uint64_t kClearedWorthCompacting = 100;
  // Both tests must hold: 120 cleared of 200 are told, 99 of 100 are too few, and 100 of 200 are
  // not more than half. Doubling the count avoids a rounded division.
  if (file.cleared >= kClearedWorthCompacting && file.cleared * 2 > file.records) {
    problems.push_back({"warning",
                        Count(file.cleared, "cleared record", "cleared records") + " take " +
                            std::to_string(file.ClearedPercent()) +
                            "% of it, read by every listing and save",
                        std::string(kRepair) + " compacts them away"});
  }
  return problems;
}

}  // namespace tool
}  // namespace kavri

// What repair changes in Config/Account.cfg, record by record: gathered by
// a read of the old file against the plan, each kind of change counted in
// full and its first records named, and told in text and in JSON.
#ifndef KAVRI_TOOLS_ACCOUNT_FILE_CHANGES_H_
#define KAVRI_TOOLS_ACCOUNT_FILE_CHANGES_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "account_file_plan.h"
#include "text_output.h"

namespace kavri {
namespace tool {

// The records of one kind that a text or a JSON list names at most.
constexpr size_t kNamedRecords = 10;

struct ChangedRecords {
  uint64_t count = 0;
  std::vector<InspectedRecord> named;  // the first of them, in the order of the file
};

struct AccountFileChanges {
  AccountFilePlan plan;
  // By RecordFate.
  std::array<ChangedRecords, static_cast<size_t>(RecordFate::kEvicted) + 1> byFate;

  const ChangedRecords& Of(RecordFate fate) const { return byFate[static_cast<size_t>(fate)]; }
};

// Reads the old file at `path` (the backup, or the account file itself in
// a dry run) and sorts its records by what the plan does with them. Throws
// an OperationFailed when it cannot be read.
AccountFileChanges GatherChanges(const std::string& path, const AccountFilePlan& plan, int64_t now);

// The accounts kept, newest first, and one line for each kind of change,
// indented; "would" in a dry run.
void PrintChanges(const AccountFileChanges& changes, bool dryRun);

// {"kept", "dropped", "flagAndDataCleared", "records"}, in the object open.
void WriteChanges(JsonWriter& json, const AccountFileChanges& changes);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_ACCOUNT_FILE_CHANGES_H_

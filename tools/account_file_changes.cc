/*
 * Compares the account file as it lies on disk with a repair plan and tells the outcome as text or
 * JSON. GatherChanges streams the file in blocks, asks FateOf about each record and puts those
 * that change under their fate; PrintChanges and WriteChanges work from that result without
 * reading the file again. The bytes read must be the ones the plan was made from, because the plan
 * knows its kept records by index.
 */
#include "account_file_changes.h"

#include <iostream>

#include "account_file_blocks.h"
#include "account_file_report.h"
#include "host_system.h"
#include "tool_error.h"

namespace kavri {
namespace tool {

namespace {

// The changes in the order they are told, each with its words: the verb in
// a repair and in a dry run, what the records are, and their reason in JSON.
struct FateWords {
  RecordFate fate;
  const char* done;
  const char* wouldBe;
  const char* singular;
  const char* plural;
  const char* reason;
};

// A fate without a row here would still be counted by GatherChanges, but appear neither in the
// text nor in the JSON list of records. kKept needs none, since a record left as it is never gets
// into byFate.
const FateWords kFates[] = {
    {RecordFate::kCleared, "dropped", "would drop", "cleared record", "cleared records", "cleared"},
    {RecordFate::kInvalidNumber, "dropped", "would drop", "record with a number of 10000 or less",
     "records with a number of 10000 or less", "invalid number"},
    {RecordFate::kShortPiece, "dropped", "would drop", "short piece", "short pieces",
     "short piece"},
    {RecordFate::kSavedInTheFuture, "dropped", "would drop", "record saved in the future",
     "records saved in the future", "saved in the future"},
    {RecordFate::kOlderRecord, "dropped", "would drop", "older record of an account kept",
     "older records of accounts kept", "older record of an account kept"},
    {RecordFate::kEvicted, "dropped", "would drop", "record of an account beyond the ten newest",
     "records of accounts beyond the ten newest", "account beyond the ten newest"},
    {RecordFate::kKeptWithoutFlagAndData, "cleared the flag and data of",
     "would clear the flag and data of", "record", "records",
     "flag and data stay on one account alone"},
};

// Shows the fields that bear on the fate: a piece is placed by its length and offset, a number of
// 10000 or less is not called an account, and a stripped record shows the flag and data it had in
// the file read.
std::string Described(const InspectedRecord& record, RecordFate fate) {
  switch (fate) {
    case RecordFate::kShortPiece:
      return std::to_string(record.length) + " bytes at offset " + std::to_string(record.offset);
    case RecordFate::kInvalidNumber:
      return "record " + std::to_string(record.index) + " (number " +
             std::to_string(record.number) + ")";
    case RecordFate::kKeptWithoutFlagAndData:
      return "record " + std::to_string(record.index) + " (account " +
             std::to_string(record.number) + ", flag " + std::to_string(record.flag) + ", data " +
             HexText(record.data, sizeof record.data) + ")";
    // For fates decided by save time: in the future, older, evicted. Cleared records would land
    // here too, but GatherChanges names none of them.
    default:
      return "record " + std::to_string(record.index) + " (account " +
             std::to_string(record.number) + ", saved " + LocalDateTime(record.saveTime) + ")";
  }
}

}  // namespace

AccountFileChanges GatherChanges(const std::string& path, const AccountFilePlan& plan,
                                 int64_t now) {
  AccountFileChanges changes;
  changes.plan = plan;
  ReadOnlyFile file;
  std::string why;
  // A missing file is an error here as well; an empty `why` is told as a file that is gone.
  if (file.Open(path, &why) != ReadOnlyFile::Opened::kOpen) {
    throw OperationFailed("cannot read " + path +
                          " again to tell what changes: " + (why.empty() ? "it is gone" : why));
  }
  const auto take = [&](const InspectedRecord& record) {
    const RecordFate fate = FateOf(record, plan, now);
    if (fate == RecordFate::kKept) return;
    // The fate's value is the index. The array ends at kEvicted, so an enumerator added after that
    // one would index past its end.
    ChangedRecords& changed = changes.byFate[static_cast<size_t>(fate)];
    ++changed.count;
    // Counting goes on after the names stop: of 25 older records, count ends at 25 and named holds
    // the first 10.
    if (changed.named.size() < kNamedRecords && fate != RecordFate::kCleared) {
      changed.named.push_back(record);
    }
  };
  if (!ReadBlocks(
          "reading " + path, file.Length(), ReaderOf(file),
          [&take](const uint8_t* block, size_t size, uint64_t first) {
            ForEachRecord(block, size, first, take);
          },
          &why)) {
    // Counts gathered before the failure are lost with the exception, so no caller takes a partial
    // read for the whole file.
    throw OperationFailed(why);
  }
  return changes;
}

void PrintChanges(const AccountFileChanges& changes, bool dryRun) {
  // The plan holds its records in the order of the file; Listed puts them newest first.
  const std::vector<InspectedRecord> kept = changes.plan.Listed();
  std::cout << "  " << (dryRun ? "would keep " : "kept ")
            << Count(kept.size(), "account", "accounts") << (kept.empty() ? "" : ", newest first:");
  for (size_t i = 0; i < kept.size(); ++i) {
    std::cout << (i == 0 ? " " : ", ") << kept[i].number << " (saved "
              << LocalDateTime(kept[i].saveTime) << ")";
  }
  std::cout << '\n';
  for (const FateWords& words : kFates) {
    const ChangedRecords& changed = changes.Of(words.fate);
    if (changed.count == 0) continue;
    std::cout << "  " << (dryRun ? words.wouldBe : words.done) << " "
              << Count(changed.count, words.singular, words.plural);
    if (words.fate == RecordFate::kKeptWithoutFlagAndData) {
      std::cout << " of accounts other than " << changes.plan.KeeperText();
    }
    for (size_t i = 0; i < changed.named.size(); ++i) {
      std::cout << (i == 0 ? ": " : ", ") << Described(changed.named[i], words.fate);
    }
    // With 25 records and 10 named this adds "and 15 more". Cleared records have a count but no
    // names; without the second test, 40 of them would end in "and 40 more".
    if (changed.count > changed.named.size() && !changed.named.empty()) {
      std::cout << " and " << changed.count - changed.named.size() << " more";
    }
    std::cout << '\n';
  }
}

void WriteChanges(JsonWriter& json, const AccountFileChanges& changes) {
  json.Key("kept").BeginArray();
  for (const InspectedRecord& record : changes.plan.Listed()) {
    json.BeginObject().Key("index").Number(record.index);
    json.Key("number").Number(record.number);
    json.Key("saveTime").Number(record.saveTime);
    // Also true for a record of another account that has neither flag nor data, as there is
    // nothing to strip.
    json.Key("flagAndDataKept").Bool(!changes.plan.Strips(record)).EndObject();
  }
  json.EndArray().Key("dropped").BeginObject();
  const struct {
    const char* key;
    RecordFate fate;
  } kDropped[] = {{"cleared", RecordFate::kCleared},
                  {"invalidNumber", RecordFate::kInvalidNumber},
                  {"shortPiece", RecordFate::kShortPiece},
                  {"savedInTheFuture", RecordFate::kSavedInTheFuture},
                  {"olderRecord", RecordFate::kOlderRecord},
                  {"beyondTheTenNewest", RecordFate::kEvicted}};
  // Written for zero counts too, so that a reader finds the same keys every time.
  for (const auto& dropped : kDropped) json.Key(dropped.key).Number(changes.Of(dropped.fate).count);
  json.EndObject();
  json.Key("flagAndDataCleared").Number(changes.Of(RecordFate::kKeptWithoutFlagAndData).count);
  json.Key("records").BeginArray();
  // Grouped by fate in the order of kFates, not by place in the file, with at most kNamedRecords
  // of each.
  for (const FateWords& words : kFates) {
    for (const InspectedRecord& record : changes.Of(words.fate).named) {
      json.BeginObject().Key("index").Number(record.index);
      json.Key("offset").Number(record.offset);
      json.Key("length").Number(record.length);
      json.Key("number").Number(record.number);
      json.Key("saveTime").Number(record.saveTime);
      json.Key("flag").Number(record.flag);
      json.Key("data").String(HexText(record.data, sizeof record.data));
      json.Key("change").String(
          words.fate == RecordFate::kKeptWithoutFlagAndData ? "flag and data cleared" : "dropped");
      json.Key("reason").String(words.reason).EndObject();
    }
  }
  json.EndArray();
}

}  // namespace tool
}  // namespace kavri

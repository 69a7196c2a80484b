// A read-only look at the bytes of Config/Account.cfg: every 25-byte record
// with its state, and what is wrong with the file as a whole.
#ifndef KAVRI_TOOLS_ACCOUNT_FILE_REPORT_H_
#define KAVRI_TOOLS_ACCOUNT_FILE_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "storage/account_file_record.h"

namespace kavri {
namespace tool {

constexpr size_t kRecordSize = kAccountRecordSize;
constexpr uint32_t kHighestInvalidNumber = kHighestInvalidUin;

enum class RecordState {
  kValid,          // number above 10000
  kCleared,        // 25 zero bytes: a removed account
  kInvalidNumber,  // not cleared, but its number is 10000 or less
  kShortPiece,     // fewer than 25 bytes at the end of the file
};

const char* RecordStateName(RecordState state);

struct InspectedRecord {
  size_t offset = 0;  // within the bytes read
  size_t length = 0;  // 25, or fewer for a short piece
  RecordState state = RecordState::kValid;
  // The fields as the module reads them: a short piece is read padded with
  // zero bytes.
  uint32_t number = 0;
  uint8_t data[16] = {};
  uint8_t flag = 0;
  uint32_t saveTime = 0;
};

struct AccountFileReport {
  uint64_t length = 0;
  std::vector<InspectedRecord> records;
  size_t valid = 0;
  size_t cleared = 0;
  size_t invalidNumber = 0;
  bool hasShortPiece = false;
  // Numbers held by more than one valid record, ascending.
  std::vector<uint32_t> duplicates;

  bool LengthIsWholeRecords() const { return length % kRecordSize == 0; }
  // Healthy: nothing that the module itself would not have written.
  bool Healthy() const { return duplicates.empty() && !hasShortPiece && invalidNumber == 0; }
};

AccountFileReport InspectAccountFile(const std::string& bytes);

// The file as repair leaves it: the valid records in their order, of each
// account its newest record only (the last of equally new ones), without
// cleared records, records of invalid numbers and a short piece.
std::string CompactAccountFile(const std::string& bytes);

// The file with the save time of each valid record of an account in `times`
// set to the time given there; every other byte as it was.
std::string WithSaveTimes(const std::string& bytes, const std::map<uint32_t, uint32_t>& times);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_ACCOUNT_FILE_REPORT_H_

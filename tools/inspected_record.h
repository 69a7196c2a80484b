// One record of Config/Account.cfg as the tool reads it: its place, its
// state and its fields, taken from the bytes as the module takes them.
#ifndef KAVRI_TOOLS_INSPECTED_RECORD_H_
#define KAVRI_TOOLS_INSPECTED_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "storage/account_file_record.h"

namespace kavri {
namespace tool {

constexpr size_t kRecordSize = kAccountRecordSize;
constexpr uint32_t kHighestInvalidNumber = kHighestInvalidUin;

// A save time more than this past the tool's clock is in the future: a day
// leaves room for clocks that are a little off, and time zones.
constexpr uint32_t kFutureMarginSeconds = 24 * 60 * 60;

enum class RecordState {
  kValid,          // number above 10000
  kCleared,        // 25 zero bytes: a removed account
  kInvalidNumber,  // not cleared, but its number is 10000 or less
  kShortPiece,     // fewer than 25 bytes at the end of the file
};

const char* RecordStateName(RecordState state);

struct InspectedRecord {
  uint64_t index = 0;   // the record's number in the file, from 0
  uint64_t offset = 0;  // 25 times the index
  size_t length = 0;    // 25, or fewer for a short piece
  RecordState state = RecordState::kValid;
  // The fields as the module reads them: a short piece is read padded with
  // zero bytes.
  uint32_t number = 0;
  uint8_t data[16] = {};
  uint8_t flag = 0;
  uint32_t saveTime = 0;

  bool HasFlagOrData() const;
  // A valid record whose save time lies more than a day past `now`.
  bool SavedInTheFuture(int64_t now) const;
  // The 25 bytes of the record, with its flag and data cleared when
  // `withFlagAndData` is false.
  std::string Bytes(bool withFlagAndData) const;
};

// The record of `length` bytes (at most 25) at `bytes`, the index-th of its
// file.
InspectedRecord InspectRecord(const uint8_t* bytes, size_t length, uint64_t index);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_INSPECTED_RECORD_H_

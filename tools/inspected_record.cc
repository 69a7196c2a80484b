/*
 * Turns the raw bytes of one account record into its fields and a state, and back into bytes.
 * InspectRecord copies the input into a zeroed buffer, reads the fields at the offsets of
 * AccountFileRecord and then classifies the whole; Bytes writes number, data, flag and save time
 * again, 4 + 16 + 1 + 4 = 25 bytes.
 */
#include "inspected_record.h"

#include <cstring>

namespace kavri {
namespace tool {

namespace {

// Little-endian, whatever the machine.
uint32_t ReadUint32(const uint8_t* bytes) {
  // The bytes 11 27 00 00 (hex) give 0x2711, which is 10001.
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void PutUint32(uint32_t value, std::string* bytes) {
  for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

const char* RecordStateName(RecordState state) {
  switch (state) {
    case RecordState::kValid:
      return "valid";
    case RecordState::kCleared:
      return "cleared";
    case RecordState::kInvalidNumber:
      return "invalid number";
    case RecordState::kShortPiece:
      return "short piece";
  }
  return "?";
}

bool InspectedRecord::HasFlagOrData() const {
  static const uint8_t kNoData[sizeof data] = {};
  return flag != 0 || memcmp(data, kNoData, sizeof data) != 0;
}

bool InspectedRecord::SavedInTheFuture(int64_t now) const {
  // Exactly one day ahead does not count yet: with now at 1000, a save time of 87400 passes and
  // 87401 is in the future.
  return state == RecordState::kValid &&
         static_cast<int64_t>(saveTime) > now + static_cast<int64_t>(kFutureMarginSeconds);
}

std::string InspectedRecord::Bytes(bool withFlagAndData) const {
  std::string bytes;
  PutUint32(number, &bytes);
  if (withFlagAndData) {
    bytes.append(reinterpret_cast<const char*>(data), sizeof data);
    bytes.push_back(static_cast<char>(flag));
  } else {
    // 17 zeros stand in for the 16 data bytes and the flag, so the save time keeps its place.
    bytes.append(sizeof data + 1, '\0');
  }
  PutUint32(saveTime, &bytes);
  return bytes;
}

InspectedRecord InspectRecord(const uint8_t* bytes, size_t length, uint64_t index) {
  uint8_t record[kRecordSize] = {};
  // The length must not exceed kRecordSize, the size of the buffer.
  memcpy(record, bytes, length);
  InspectedRecord inspected;
  inspected.index = index;
  inspected.offset = index * kRecordSize;
  inspected.length = length;
  inspected.number = ReadUint32(record + offsetof(AccountFileRecord, Uin));
  memcpy(inspected.data, record + offsetof(AccountFileRecord, AccountData), sizeof inspected.data);
  inspected.flag = record[offsetof(AccountFileRecord, AccountFlag)];
  inspected.saveTime = ReadUint32(record + offsetof(AccountFileRecord, SaveTime));
  static const uint8_t kZeros[kRecordSize] = {};
  // The order of the tests matters: a short piece padded with zeros could look cleared, and a
  // cleared record has the number 0, which the test for invalid numbers would take as well.
  if (length < kRecordSize) {
    inspected.state = RecordState::kShortPiece;
  } else if (memcmp(record, kZeros, kRecordSize) == 0) {
    inspected.state = RecordState::kCleared;
  } else if (inspected.number <= kHighestInvalidNumber) {
    inspected.state = RecordState::kInvalidNumber;
  } else {
    inspected.state = RecordState::kValid;
  }
  return inspected;
}

}  // namespace tool
}  // namespace kavri

#include "account_file_report.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace kavri {
namespace tool {

namespace {

// Little-endian, whatever the machine.
uint32_t ReadUint32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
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

AccountFileReport InspectAccountFile(const std::string& bytes) {
  AccountFileReport report;
  report.length = bytes.size();
  std::map<uint32_t, size_t> validCounts;
  for (size_t offset = 0; offset < bytes.size(); offset += kRecordSize) {
    uint8_t record[kRecordSize] = {};
    InspectedRecord inspected;
    inspected.offset = offset;
    inspected.length = std::min(kRecordSize, bytes.size() - offset);
    memcpy(record, bytes.data() + offset, inspected.length);
    inspected.number = ReadUint32(record);
    memcpy(inspected.data, record + 4, sizeof inspected.data);
    inspected.flag = record[20];
    inspected.saveTime = ReadUint32(record + 21);

    static const uint8_t kZeros[kRecordSize] = {};
    if (inspected.length < kRecordSize) {
      inspected.state = RecordState::kShortPiece;
      report.hasShortPiece = true;
    } else if (memcmp(record, kZeros, kRecordSize) == 0) {
      inspected.state = RecordState::kCleared;
      ++report.cleared;
    } else if (inspected.number <= kHighestInvalidNumber) {
      inspected.state = RecordState::kInvalidNumber;
      ++report.invalidNumber;
    } else {
      inspected.state = RecordState::kValid;
      ++report.valid;
      ++validCounts[inspected.number];
    }
    report.records.push_back(inspected);
  }
  for (const auto& entry : validCounts) {
    if (entry.second > 1) report.duplicates.push_back(entry.first);
  }
  return report;
}

std::string CompactAccountFile(const std::string& bytes) {
  const AccountFileReport report = InspectAccountFile(bytes);
  // The record that stays for each account: its newest, the later of equals.
  std::map<uint32_t, size_t> kept;
  for (size_t i = 0; i < report.records.size(); ++i) {
    const InspectedRecord& record = report.records[i];
    if (record.state != RecordState::kValid) continue;
    auto found = kept.find(record.number);
    if (found == kept.end() || report.records[found->second].saveTime <= record.saveTime) {
      kept[record.number] = i;
    }
  }
  std::string compacted;
  for (size_t i = 0; i < report.records.size(); ++i) {
    const InspectedRecord& record = report.records[i];
    if (record.state == RecordState::kValid && kept[record.number] == i) {
      compacted.append(bytes, record.offset, kRecordSize);
    }
  }
  return compacted;
}

std::string WithSaveTimes(const std::string& bytes, const std::map<uint32_t, uint32_t>& times) {
  std::string result = bytes;
  for (const InspectedRecord& record : InspectAccountFile(bytes).records) {
    auto time = times.find(record.number);
    if (record.state != RecordState::kValid || time == times.end()) continue;
    for (size_t i = 0; i < 4; ++i) {
      result[record.offset + 21 + i] = static_cast<char>((time->second >> (8 * i)) & 0xFF);
    }
  }
  return result;
}

}  // namespace tool
}  // namespace kavri

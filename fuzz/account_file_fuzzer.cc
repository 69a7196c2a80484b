// An arbitrary Config/Account.cfg driven through GetAccountList, SaveAccount
// and RemoveAccount of a Storage component made by CreateComponent(4, ...),
// on a host directory of the fuzzer's own. Every answer and every byte of the
// file afterwards is checked against a model of what the file held before.
//
// Input: byte 0 chooses the set-up (bits 0-2: operations, at most 4; bits
// 3-6: the record whose number Info.ini names as the last account, 15 for
// none; bit 7: no Account.cfg at all), then 6 bytes per operation, then the
// file. An operation is [kind, choice, a, b, c, d]: kind % 3 is a list, a
// save or a remove; choice bit 7 takes the number from a-d (little-endian),
// else from record choice % n of the file as it then is; choice bit 6 sets
// the saved account's incognito option; a-d also make its flag and data.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kavri/client_storage.h"
#include "kavri/exports.h"
#include "support/host_executable_seam.h"

namespace kavri {
namespace fuzz {
namespace {

constexpr size_t kRecordSize = 25;
constexpr uint32_t kHighestInvalidUin = 10000;
constexpr unsigned char kUntouched = 0xA7;

uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

void PutLe32(std::string* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string RecordBytes(uint32_t uin, const uint8_t* data, uint8_t flag, uint32_t saveTime) {
  std::string bytes;
  PutLe32(&bytes, uin);
  bytes.append(reinterpret_cast<const char*>(data), 16);
  bytes.push_back(static_cast<char>(flag));
  PutLe32(&bytes, saveTime);
  return bytes;
}

const std::string kCleared(kRecordSize, '\0');

// A record as one pass of the component reads it: 25 bytes from its offset,
// a short piece at the end of the file padded with zeros.
struct Piece {
  size_t offset;
  size_t length;
  std::string bytes;  // 25 bytes
  uint32_t Uin() const { return Le32(bytes, 0); }
  uint32_t SaveTime() const { return Le32(bytes, 21); }
  bool Valid() const { return Uin() > kHighestInvalidUin; }
};

std::vector<Piece> Pieces(const std::string& file) {
  std::vector<Piece> pieces;
  for (size_t at = 0; at < file.size(); at += kRecordSize) {
    Piece piece{at, std::min(kRecordSize, file.size() - at), file.substr(at, kRecordSize)};
    piece.bytes.resize(kRecordSize, '\0');
    pieces.push_back(piece);
  }
  return pieces;
}

// The save times of the valid records that a full list keeps: the newest 20.
std::vector<uint32_t> ListedTimes(const std::vector<Piece>& pieces) {
  std::vector<uint32_t> times;
  for (const Piece& piece : pieces) {
    if (piece.Valid()) times.push_back(piece.SaveTime());
  }
  std::sort(times.begin(), times.end(), [](uint32_t a, uint32_t b) { return a > b; });
  if (times.size() > kAccountListCapacity) times.resize(kAccountListCapacity);
  return times;
}

class Run {
 public:
  Run() : config_(ScratchDirectory() + "/Config") {
    test::SetHostExecutableFileName(ScratchDirectory() + "/host.exe");
    EmptyDirectory(config_);
    EmptyDirectory(config_ + "/Users");
  }

  void Start(const uint8_t* data, size_t size) {
    const uint8_t setup = size > 0 ? data[0] : 0;
    size_t operations = std::min<size_t>(setup & 7, 4);
    size_t fileStart = std::min(size, 1 + 6 * operations);
    operations = size > 0 ? (fileStart - 1) / 6 : 0;
    const std::string file(reinterpret_cast<const char*>(data) + fileStart, size - fileStart);
    if ((setup & 0x80) == 0) WriteFile(AccountPath(), file);
    const size_t lastIndex = (setup >> 3) & 15;
    std::vector<Piece> pieces = Pieces(file);
    if (lastIndex < pieces.size()) {
      WriteFile(config_ + "/Info.ini",
                "[Public]\r\nLastVexaUin=" + std::to_string(pieces[lastIndex].Uin()) + "\r\n");
    }

    storage_ = static_cast<IClientStorage*>(CreateComponent(kStorageComponentID, 1));
    KAVRI_FUZZ_CHECK(storage_ != nullptr, "no Storage component");
    for (size_t i = 0; i < operations; ++i) Operate(data + 1 + 6 * i);
    CheckList();
    storage_->Release();
  }

 private:
  std::string AccountPath() const { return config_ + "/Account.cfg"; }

  std::string Accounts() const {
    std::string bytes;
    ReadFile(AccountPath(), &bytes);
    return bytes;
  }

  uint32_t LastUin() {
    uint32_t uin = 0;
    storage_->GetLastUin(&uin);
    return uin;
  }

  void Operate(const uint8_t* operation) {
    const uint8_t choice = operation[1];
    uint32_t uin = static_cast<uint32_t>(operation[2]) | static_cast<uint32_t>(operation[3]) << 8 |
                   static_cast<uint32_t>(operation[4]) << 16 |
                   static_cast<uint32_t>(operation[5]) << 24;
    std::vector<Piece> pieces = Pieces(Accounts());
    if ((choice & 0x80) == 0 && !pieces.empty()) uin = pieces[choice % pieces.size()].Uin();
    switch (operation[0] % 3) {
      case 0:
        CheckList();
        break;
      case 1: {
        AccountInfo info;
        memset(&info, kUntouched, sizeof info);
        info.Size = sizeof info;
        info.Uin = uin;
        info.IfIncog = (choice & 0x40) != 0 ? 0x100 : 0;
        info.AccountFlag = static_cast<uint32_t>(operation[2] ^ operation[5]) |
                           static_cast<uint32_t>(operation[3]) << 16;
        for (int i = 0; i < 16; ++i) {
          info.AccountData[i] = static_cast<uint8_t>(operation[4] + i * operation[3]);
        }
        CheckSave(info);
        break;
      }
      default:
        CheckRemove(uin);
        break;
    }
  }

  // Sorted newest first, Count <= 20, entries past Count and the fields the
  // component never writes untouched, every entry a valid record of the
  // file, and no record left out that is newer than one listed.
  void CheckList() {
    const std::string file = Accounts();
    AccountList list;
    memset(&list, kUntouched, sizeof list);
    KAVRI_FUZZ_CHECK(storage_->GetAccountList(&list) == 1, "GetAccountList failed");
    KAVRI_FUZZ_CHECK(Accounts() == file, "listing changed the file");

    const std::string untouched(sizeof(AccountInfo), static_cast<char>(kUntouched));
    KAVRI_FUZZ_CHECK(list.Reserved == 0xA7A7, "Reserved written");
    KAVRI_FUZZ_CHECK(list.Count <= kAccountListCapacity, "Count " + std::to_string(list.Count));
    for (uint32_t i = list.Count; i < kAccountListCapacity; ++i) {
      KAVRI_FUZZ_CHECK(memcmp(&list.Entries[i], untouched.data(), untouched.size()) == 0,
                       "entry " + std::to_string(i) + " past Count written");
    }

    std::vector<std::string> valid;
    std::vector<Piece> pieces = Pieces(file);
    for (const Piece& piece : pieces) {
      if (piece.Valid()) valid.push_back(piece.bytes);
    }
    KAVRI_FUZZ_CHECK(list.Count == std::min<size_t>(valid.size(), kAccountListCapacity),
                     "Count " + std::to_string(list.Count) + " for " +
                         std::to_string(valid.size()) + " valid records");
    std::vector<std::string> listed;
    for (uint32_t i = 0; i < list.Count; ++i) {
      const AccountInfo& entry = list.Entries[i];
      KAVRI_FUZZ_CHECK(entry.Size == sizeof(AccountInfo), "Size");
      KAVRI_FUZZ_CHECK(entry.Unused[0] == kUntouched && entry.Unused[1] == kUntouched,
                       "Unused written");
      KAVRI_FUZZ_CHECK(entry.AccountFlag <= 0xFF, "flag not widened with zeros");
      KAVRI_FUZZ_CHECK(i == 0 || list.Entries[i - 1].SaveTime >= entry.SaveTime,
                       "not newest first at entry " + std::to_string(i));
      auto incognito = incognito_.find(entry.Uin);
      KAVRI_FUZZ_CHECK(entry.IfIncog == (incognito == incognito_.end() ? 0 : incognito->second),
                       "IfIncog " + std::to_string(entry.IfIncog));
      listed.push_back(RecordBytes(entry.Uin, entry.AccountData,
                                   static_cast<uint8_t>(entry.AccountFlag), entry.SaveTime));
    }
    std::sort(valid.begin(), valid.end());
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> left;
    std::set_difference(valid.begin(), valid.end(), listed.begin(), listed.end(),
                        std::back_inserter(left));
    KAVRI_FUZZ_CHECK(left.size() + listed.size() == valid.size(),
                     "an entry that is no record of the file");
    const uint32_t oldestListed = list.Count == 0 ? 0 : list.Entries[list.Count - 1].SaveTime;
    for (const std::string& record : left) {
      KAVRI_FUZZ_CHECK(Le32(record, 21) <= oldestListed, "a newer record left out");
    }
  }

  // Only the first valid record of the number is cleared, to 25 zero bytes
  // (a short piece is so completed); every other byte stays.
  void CheckRemove(uint32_t uin) {
    const std::string before = Accounts();
    const uint32_t lastBefore = LastUin();
    std::string expected = before;
    int32_t found = 0;
    for (const Piece& piece : Pieces(before)) {
      if (piece.Valid() && piece.Uin() == uin) {
        expected.replace(piece.offset, piece.length, kCleared);
        found = 1;
        break;
      }
    }
    const int32_t result = storage_->RemoveAccount(uin);
    const std::string after = Accounts();
    const std::string what = "remove " + std::to_string(uin) + " from " + Printable(before);
    KAVRI_FUZZ_CHECK(result == found, what);
    KAVRI_FUZZ_CHECK(after == expected, what + " gave " + Printable(after));
    KAVRI_FUZZ_CHECK(LastUin() == (lastBefore == uin ? 0 : lastBefore), what);
  }

  // Every record is rewritten whole: the saved account's (every record of
  // its number) with the new data and the time of the save, every other
  // with its number and time but no flag or data. A number not found is
  // appended, after the eviction of the oldest listed account when ten or
  // more are listed.
  void CheckSave(const AccountInfo& info) {
    const std::string before = Accounts();
    const std::vector<Piece> pieces = Pieces(before);
    bool found = false;
    size_t firstFound = 0;
    for (const Piece& piece : pieces) {
      if (piece.Uin() == info.Uin && !found) {
        found = true;
        firstFound = piece.offset;
      }
    }
    const uint32_t t0 = static_cast<uint32_t>(time(nullptr));
    const int32_t result = storage_->SaveAccount(&info);
    const uint32_t t1 = static_cast<uint32_t>(time(nullptr));
    const std::string after = Accounts();
    const std::string what = "save " + std::to_string(info.Uin) + " into " + Printable(before) +
                             " gave " + Printable(after);
    KAVRI_FUZZ_CHECK(result == 1, what);

    const size_t rewritten = pieces.size() * kRecordSize;
    KAVRI_FUZZ_CHECK(after.size() == rewritten + (found ? 0 : kRecordSize), what);
    const uint32_t saveTime = Le32(after, found ? firstFound + 21 : after.size() - 4);
    KAVRI_FUZZ_CHECK(t0 <= saveTime && saveTime <= t1, what);
    const uint8_t zeros[16] = {};
    const std::string saved =
        RecordBytes(info.Uin, info.AccountData, static_cast<uint8_t>(info.AccountFlag), saveTime);
    std::string expected;
    for (const Piece& piece : pieces) {
      expected +=
          piece.Uin() == info.Uin ? saved : RecordBytes(piece.Uin(), zeros, 0, piece.SaveTime());
    }

    if (found) {
      KAVRI_FUZZ_CHECK(after == expected, what);
    } else {
      KAVRI_FUZZ_CHECK(after.substr(rewritten) == saved, what);
      CheckEviction(expected, after.substr(0, rewritten), what);
    }
    incognito_[info.Uin] = info.IfIncog != 0 ? 1 : 0;
    KAVRI_FUZZ_CHECK(LastUin() == info.Uin, what);
  }

  // `kept` is `rewritten` with at most the evicted record cleared: the first
  // valid record of a number that one of the oldest listed records bears.
  static void CheckEviction(const std::string& rewritten, const std::string& kept,
                            const std::string& what) {
    const std::vector<Piece> pieces = Pieces(rewritten);
    const std::vector<uint32_t> listed = ListedTimes(pieces);
    // The eviction looks for an entry older than 0xFFFFFFFF: when every
    // listed account bears that time, none goes.
    if (listed.size() < 10 || listed.back() == 0xFFFFFFFFu) {
      KAVRI_FUZZ_CHECK(kept == rewritten, "evicted with fewer than ten listed: " + what);
      return;
    }
    std::vector<size_t> changed;
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (kept.compare(i * kRecordSize, kRecordSize, pieces[i].bytes) != 0) changed.push_back(i);
    }
    KAVRI_FUZZ_CHECK(changed.size() == 1, "not one record evicted: " + what);
    const Piece& evicted = pieces[changed[0]];
    KAVRI_FUZZ_CHECK(kept.compare(evicted.offset, kRecordSize, kCleared) == 0, what);
    KAVRI_FUZZ_CHECK(evicted.Valid(), what);
    bool oldestOfNumber = false;
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (!pieces[i].Valid() || pieces[i].Uin() != evicted.Uin()) continue;
      KAVRI_FUZZ_CHECK(i >= changed[0], "not the first record of the number evicted: " + what);
      if (pieces[i].SaveTime() == listed.back()) oldestOfNumber = true;
    }
    KAVRI_FUZZ_CHECK(oldestOfNumber, "not the oldest listed account evicted: " + what);
  }

  const std::string config_;
  IClientStorage* storage_ = nullptr;
  // The incognito option of each account saved by this input.
  std::map<uint32_t, int32_t> incognito_;
};

}  // namespace
}  // namespace fuzz
}  // namespace kavri

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavri::fuzz::Run run;
  run.Start(data, size);
  return 0;
}

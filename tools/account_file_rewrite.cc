#include "account_file_rewrite.h"

#include <algorithm>
#include <ctime>

#include "account_file_blocks.h"
#include "host_system.h"
#include "module_files.h"
#include "tool_error.h"

namespace kavri {
namespace tool {

namespace {

// The installation's lock and the account file's own, taken in the order
// of the module's saves.
class LockedAccountFile {
 public:
  LockedAccountFile() : path_(AccountFilePath()), installation_(path_) {
    if (!installation_.Held()) {
      throw OperationFailed("the installation's lock could not be had: " + installation_.Why());
    }
  }

  // The account file's own lock, once what must be read before it is read.
  void Open() {
    std::string why;
    if (!file_.Open(path_, &why)) {
      throw OperationFailed("the account file could not be read: " + why);
    }
  }

  // Reads the file from its start.
  void Read(const std::string& what, const TakeBlock& take) {
    uint64_t offset = 0;
    const ReadNext read = [this, &offset](uint8_t* buffer, size_t size, size_t* got,
                                          std::string* why) {
      uint32_t part = 0;
      if (!file_.ReadAt(offset, buffer, static_cast<uint32_t>(size), &part, why)) return false;
      offset += part;
      *got = part;
      return true;
    };
    std::string why;
    if (!ReadBlocks(what, file_.Length(), read, take, &why)) {
      throw OperationFailed("the account file could not be read: " + why);
    }
  }

  const std::string& Path() const { return path_; }
  AccountFilePass& File() { return file_; }

 private:
  std::string path_;
  InstallationHold installation_;
  AccountFilePass file_;
};

// The old account file, copied whole into Account.cfg.<UTC time>.bak (with
// -2, -3... when that is taken), a new file beside it.
//
// A copy, not the old file itself renamed: on POSIX the installation's
// lock is a lock on the account file's inode, and a waiter that took it on
// a file renamed away tells so only by the file having no name left (a link
// count of 0). An old file kept under the backup's name would still have
// one, and a save waiting for the lock would go on with a lock that keeps
// no one out. A new file, flushed before the account file is replaced, is
// durable and safe the same way on POSIX and on Windows, and blocks of
// zero bytes (cleared records) are left holes, which cost neither time nor
// room.
class Backup {
 public:
  explicit Backup(const std::string& accountFile) {
    char stamp[32];
    std::tm now;
    if (!CalendarTime(CurrentUnixTime(), false, &now)) now = std::tm{};
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &now);
    for (int attempt = 1;; ++attempt) {
      path_ =
          accountFile + "." + stamp + (attempt > 1 ? "-" + std::to_string(attempt) : "") + ".bak";
      std::string why;
      switch (file_.Create(path_, accountFile, &why)) {
        case NewFile::Created::kCreated:
          return;
        case NewFile::Created::kTaken:
          continue;
        case NewFile::Created::kFailed:
          throw OperationFailed("no backup of the account file could be made: " + why);
      }
    }
  }

  // The block's bytes, next in the copy; a failure is thrown by Finish, so
  // that the read goes on.
  void Take(const uint8_t* block, size_t size) {
    if (!failure_.empty()) return;
    if (std::all_of(block, block + size, [](uint8_t byte) { return byte == 0; })) {
      file_.Skip(size, &failure_);
    } else {
      file_.Write(block, size, &failure_);
    }
  }

  // Flushed to the disk, with its directory entry: done before the account
  // file changes.
  void Finish() {
    if (failure_.empty() && file_.Finish(&failure_)) return;
    throw OperationFailed("no backup of the account file could be made: " + failure_);
  }

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  NewFile file_;
  std::string failure_;
};

}  // namespace

std::string AccountFilePath() { return JoinPath(ToolDirectory(), "Config/Account.cfg"); }

Compaction CompactAccountFile(int64_t now, const std::function<uint32_t()>& readLastAccount) {
  LockedAccountFile locked;
  AccountFileScan scan(now, readLastAccount());
  locked.Open();
  Backup backup(locked.Path());
  locked.Read("reading " + locked.Path(), [&](const uint8_t* block, size_t size, uint64_t first) {
    backup.Take(block, size);
    ForEachRecord(block, size, first,
                  [&scan](const InspectedRecord& record) { scan.Take(record); });
  });
  Compaction compaction;
  compaction.found = scan.Finish();
  // Nothing to change (another repair came first): the backup is not kept.
  if (!compaction.found.plan.ChangesTheFile()) return compaction;
  backup.Finish();
  std::string why;
  if (!locked.File().Replace(compaction.found.plan.NewFileBytes(), &why)) {
    throw OperationFailed(why);
  }
  compaction.rewritten = true;
  compaction.backup = backup.Path();
  return compaction;
}

std::string WithSaveTimes(const std::string& records, const std::map<uint32_t, uint32_t>& times) {
  std::string result = records;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(records.data());
  ForEachRecord(bytes, records.size(), 0, [&](const InspectedRecord& record) {
    auto time = times.find(record.number);
    if (record.state != RecordState::kValid || time == times.end()) return;
    // Within the records given: their offsets fit a size_t.
    const size_t at = static_cast<size_t>(record.offset) + offsetof(AccountFileRecord, SaveTime);
    for (size_t i = 0; i < 4; ++i) {
      result[at + i] = static_cast<char>((time->second >> (8 * i)) & 0xFF);
    }
  });
  return result;
}

bool RewriteAccountFile(const std::function<std::string(const std::string&)>& change,
                        bool keepBackup) {
  LockedAccountFile locked;
  locked.Open();
  if (keepBackup) {
    Backup backup(locked.Path());
    locked.Read("copying " + locked.Path(), [&backup](const uint8_t* block, size_t size, uint64_t) {
      backup.Take(block, size);
    });
    backup.Finish();
  }
  bool changed = false;
  std::string failure;
  locked.Read("rewriting " + locked.Path(), [&](const uint8_t* block, size_t size, uint64_t first) {
    const std::string old(reinterpret_cast<const char*>(block), size);
    const std::string changedBlock = change(old);
    if (!failure.empty() || changedBlock == old) return;
    if (changedBlock.size() != old.size()) {
      failure = "a change of the account file's records changed their length";
    } else if (locked.File().WriteAt(first * kRecordSize, changedBlock.data(),
                                     static_cast<uint32_t>(size), &failure)) {
      changed = true;
    }
  });
  if (failure.empty() && changed) locked.File().Flush(&failure);
  if (!failure.empty()) throw OperationFailed(failure);
  return changed;
}

}  // namespace tool
}  // namespace kavri

// Saving and removing accounts. Each pass over the account file opens it
// with no sharing and closes it at its end; a save or a removal holds the
// installation's lock across all of its passes and writes.
//
// The order of the writes is what a power cut can cut (ARCHITECTURE.md):
// the account file is flushed before anything that refers to its new state
// is written (the account's option, the last account), and the last account
// is set to none, durably, before the record of the account it names is
// cleared. So at every point the last account is none or names an account
// on file, and what answered 1 is on the disk.
#include <cstring>

#include "storage/account_file.h"
#include "storage/account_file_record.h"
#include "storage/client_storage.h"
#include "storage/installation_guard.h"
#include "storage/list_chooser.h"
#include "storage/storage_files.h"

namespace kavri {

namespace {

AccountFileRecord RecordOf(const AccountInfo& info) {
  AccountFileRecord record = {};
  record.Uin = info.Uin;
  memcpy(record.AccountData, info.AccountData, sizeof record.AccountData);
  record.AccountFlag = static_cast<uint8_t>(info.AccountFlag & 0xFF);
  record.SaveTime = static_cast<uint32_t>(platform::CurrentUnixTime());
  return record;
}

enum class UserDirectory {
  kThere,
  kMade,     // just made: it holds no Config.ini
  kRefused,  // it cannot be made, or a symbolic link or something else stands there
};

// The account's directory, made when it is missing (never is anything
// written through a link). Looked at first, since it is there on every save
// but the first. `status` receives the reason of kRefused.
UserDirectory UserDirectoryReady(const char* directory, platform::Status* status) {
  switch (platform::CheckDirectory(directory, status)) {
    case platform::DirectoryState::kPlain:
      return UserDirectory::kThere;
    case platform::DirectoryState::kRefused:
      return UserDirectory::kRefused;
    case platform::DirectoryState::kMissing:
      break;
  }
  switch (platform::MakeDirectory(directory, status)) {
    case platform::MakeDirectoryResult::kCreated:
      return UserDirectory::kMade;
    case platform::MakeDirectoryResult::kExists:
      // One that another process made meanwhile is looked at as well.
      return platform::CheckDirectory(directory, status) == platform::DirectoryState::kPlain
                 ? UserDirectory::kThere
                 : UserDirectory::kRefused;
    case platform::MakeDirectoryResult::kFailed:
      break;
  }
  return UserDirectory::kRefused;
}

}  // namespace

int32_t CClientStorage::SaveAccount(const AccountInfo* info) {
  if (info == nullptr) return 0;
  InstallationGuard guard(*this, "SaveAccount");
  if (!guard.MayProceed()) return 0;
  const Outcome stored = StoreAccountRecord(RecordOf(*info));
  // A pass that failed ends the save.
  if (stored == Outcome::kFailed) return 0;
  // Not opened (no Config directory, or held by another pass past the
  // wait): the record may be there, and none is appended; the account's
  // option and the last account are still written.
  const int32_t result = stored == Outcome::kDone ? 1 : 0;
  return SaveAccountOptions(*info) ? result : 0;
}

bool CClientStorage::SaveAccountOptions(const AccountInfo& info) {
  char directory[kPathBufferSize];
  char configFile[kPathBufferSize];
  bool saved = GetUserDirectory(info.Uin, directory, sizeof directory) == 1 &&
               JoinPath(directory, kUserConfigFileName, configFile, sizeof configFile) == 1;
  if (saved) {
    const char* incognito = info.IfIncog != 0 ? "1" : "0";
    platform::Status status;
    switch (UserDirectoryReady(directory, &status)) {
      case UserDirectory::kThere:
        saved = WriteIniInt(configFile, "LoginSet", "IfIncog", info.IfIncog != 0 ? 1 : 0) == 1;
        break;
      case UserDirectory::kMade: {
        // Made, not looked for first: the directory was just made.
        const platform::ProfileChange change = {"IfIncog", incognito, nullptr, nullptr};
        status = platform::WriteNewProfileValues("LoginSet", &change, 1, configFile);
        saved = status.IsOk();
        if (!saved) ReportFileError("WriteIniInt", "write", configFile, status);
        break;
      }
      case UserDirectory::kRefused:
        ReportFileError("SaveAccount", "create", directory, status);
        saved = false;
        break;
    }
  }
  return SetLastUin(info.Uin) && saved;
}

// One open of the account file for the save's work on it: the rewrite
// pass; then, when no record of the account was there, the eviction and the
// append. The file is flushed and closed before the save goes on.
CClientStorage::Outcome CClientStorage::StoreAccountRecord(const AccountFileRecord& replacement) {
  AccountFile file(*this, "SaveAccount");
  switch (file.Open()) {
    case AccountFile::Opened::kOpen:
      break;
    case AccountFile::Opened::kNoDirectory:
      return Outcome::kNoDirectory;
    case AccountFile::Opened::kHeldElsewhere:
      return Outcome::kHeldElsewhere;
    case AccountFile::Opened::kFailed:
      return Outcome::kFailed;
  }
  bool found = false;
  // The accounts as a listing after the rewrite would give them, for the
  // eviction.
  AccountList listed = {};
  ListChooser chooser(&listed);
  AccountFileRecord record;
  for (;;) {
    // Most records stay as they are (in a grown file, nearly all are
    // cleared): they are offered a run at a time, as a listing offers them.
    uint32_t count = 0;
    const uint8_t* unchanged = file.NextUnchangedBySave(replacement.Uin, &count);
    if (unchanged == nullptr) break;
    if (count > 0) {
      chooser.Offer(unchanged, count);
      continue;
    }
    if (!file.Next(&record)) break;
    // Plain equality: a save of number 0 takes every cleared record.
    if (record.Uin == replacement.Uin) {
      found = true;
      record = replacement;
    } else {
      // Only the saved account keeps its flag and data.
      record.AccountFlag = 0;
      memset(record.AccountData, 0, sizeof record.AccountData);
    }
    if (file.Differs(record) && !file.Rewrite(record)) break;
    chooser.Offer(record);
  }
  chooser.Finish();
  bool stored = !file.Failed();
  if (stored && !found) stored = EvictOldestAccount(file, &listed) && file.Append(replacement);
  if (!file.Close() || !stored) return Outcome::kFailed;
  return Outcome::kDone;
}

bool CClientStorage::EvictOldestAccount(AccountFile& file, AccountList* listed) {
  SortAccountList(listed);
  if (listed->Count < kAccountLimit) return true;
  uint32_t victim = 0;
  uint32_t oldest = 0xFFFFFFFFu;
  // Newest first: among equally old entries the first in list order goes.
  for (uint32_t i = 0; i < listed->Count; ++i) {
    if (listed->Entries[i].SaveTime < oldest) {
      oldest = listed->Entries[i].SaveTime;
      victim = listed->Entries[i].Uin;
    }
  }
  if (victim == 0) return true;
  uint32_t last = 0;
  if (!ReadLastUin(&last)) return false;
  if (last == victim) {
    // The last account is forgotten before the victim's record goes, and
    // with the account file closed meanwhile: no listing waits for that
    // durable write. The installation's lock keeps every other writer out.
    if (!file.Close() || !SetLastUin(0) || file.Open() != AccountFile::Opened::kOpen) {
      return false;
    }
  } else {
    file.Rewind();
  }
  return ClearAccountRecord(file, victim) != Outcome::kFailed;
}

int32_t CClientStorage::RemoveAccount(uint32_t uin) {
  InstallationGuard guard(*this, "RemoveAccount");
  if (!guard.MayProceed()) return 0;
  // The last account first: once the record is cleared, nothing may name it.
  if (!ForgetLastUin(uin)) return 0;
  AccountFile file(*this, "RemoveAccount");
  if (file.Open() != AccountFile::Opened::kOpen) return 0;
  const Outcome cleared = ClearAccountRecord(file, uin);
  return file.Close() && cleared == Outcome::kDone ? 1 : 0;
}

CClientStorage::Outcome CClientStorage::ClearAccountRecord(AccountFile& file, uint32_t uin) {
  AccountFileRecord record;
  while (file.NextValid(&record)) {
    if (record.Uin == uin) {
      return file.Rewrite(AccountFileRecord{}) ? Outcome::kDone : Outcome::kFailed;
    }
  }
  return file.Failed() ? Outcome::kFailed : Outcome::kNotFound;
}

bool CClientStorage::ReadLastUin(uint32_t* last) {
  // Read directly, not through GetLastUin: a failed read must not pass for
  // no last account.
  return ReadIniInt(kInfoFileName, "Public", "LastVexaUin", last) == 1;
}

}  // namespace kavri

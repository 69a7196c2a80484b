// Saving and removing accounts. Each pass over the account file opens it
// with no sharing and closes it at its end; a save is several such passes,
// and a save or a removal holds the installation's lock across all of them.
#include <cstring>

#include "storage/account_file.h"
#include "storage/account_file_record.h"
#include "storage/client_storage.h"
#include "storage/installation_guard.h"
#include "storage/list_chooser.h"
#include "storage/storage_files.h"

namespace kavri {

namespace {

// A save keeps at most this many accounts listed.
constexpr uint16_t kAccountLimit = 10;

AccountFileRecord RecordOf(const AccountInfo& info) {
  AccountFileRecord record = {};
  record.Uin = info.Uin;
  memcpy(record.AccountData, info.AccountData, sizeof record.AccountData);
  record.AccountFlag = static_cast<uint8_t>(info.AccountFlag & 0xFF);
  record.SaveTime = static_cast<uint32_t>(platform::CurrentUnixTime());
  return record;
}

}  // namespace

int32_t CClientStorage::SaveAccount(const AccountInfo* info) {
  if (info == nullptr) return 0;
  InstallationGuard guard(*this, "SaveAccount");
  if (!guard.Held()) return 0;
  int32_t result = 0;
  switch (StoreAccountRecord(RecordOf(*info))) {
    case Outcome::kDone:
      result = 1;
      break;
    case Outcome::kNotOpened:
      // The record may be there, held by another pass: none is appended. The
      // account's option and the last account are still written.
      break;
    case Outcome::kNotFound:
    case Outcome::kFailed:
      // A pass that failed ends the save.
      return 0;
  }
  return SaveAccountOptions(*info) ? result : 0;
}

bool CClientStorage::SaveAccountOptions(const AccountInfo& info) {
  char directory[kPathBufferSize];
  char configFile[kPathBufferSize];
  bool saved = GetUserDirectory(info.Uin, directory, sizeof directory) == 1 &&
               JoinPath(directory, kUserConfigFileName, configFile, sizeof configFile) == 1;
  if (saved) {
    // Never into a directory that a symbolic link stands for: one that was
    // there already is looked at first.
    platform::MakeDirectoryResult made = platform::MakeDirectory(directory);
    if (made == platform::MakeDirectoryResult::kFailed ||
        (made == platform::MakeDirectoryResult::kExists &&
         platform::CheckDirectory(directory) != platform::DirectoryState::kPlain)) {
      ReportFileError("SaveAccount", "create", directory);
      saved = false;
    } else {
      saved = WriteIniInt(configFile, "LoginSet", "IfIncog", info.IfIncog != 0 ? 1 : 0) == 1;
    }
  }
  return SetLastUin(info.Uin) && saved;
}

// One open of the account file, held for the whole of the save's work on
// it: the rewrite pass; then, when no record of the account was there, the
// eviction and the append.
CClientStorage::Outcome CClientStorage::StoreAccountRecord(const AccountFileRecord& replacement) {
  AccountFile file(*this, "SaveAccount");
  switch (file.Open()) {
    case AccountFile::Opened::kOpen:
      break;
    case AccountFile::Opened::kNoDirectory:
    case AccountFile::Opened::kHeldElsewhere:
      return Outcome::kNotOpened;
    case AccountFile::Opened::kFailed:
      return Outcome::kFailed;
  }
  bool found = false;
  // The accounts as a listing after the rewrite would give them, for the
  // eviction.
  AccountList listed = {};
  ListChooser chooser(&listed);
  AccountFileRecord record;
  while (file.Next(&record)) {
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
  file.Rewind();
  return ClearAccountRecord(file, victim) != Outcome::kFailed &&
         ForgetLastAccount(victim) != Outcome::kFailed;
}

int32_t CClientStorage::RemoveAccount(uint32_t uin) {
  InstallationGuard guard(*this, "RemoveAccount");
  if (!guard.Held()) return 0;
  return RemoveAccountRecord(uin, "RemoveAccount") == Outcome::kDone ? 1 : 0;
}

CClientStorage::Outcome CClientStorage::RemoveAccountRecord(uint32_t uin, const char* operation) {
  Outcome outcome = Outcome::kNotOpened;
  AccountFile file(*this, operation);
  switch (file.Open()) {
    case AccountFile::Opened::kOpen:
      outcome = ClearAccountRecord(file, uin);
      if (!file.Close()) return Outcome::kFailed;
      break;
    case AccountFile::Opened::kNoDirectory:
    case AccountFile::Opened::kHeldElsewhere:
      // The last account is forgotten all the same.
      break;
    case AccountFile::Opened::kFailed:
      return Outcome::kFailed;
  }
  if (outcome == Outcome::kFailed) return outcome;
  return ForgetLastAccount(uin) == Outcome::kFailed ? Outcome::kFailed : outcome;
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

CClientStorage::Outcome CClientStorage::ForgetLastAccount(uint32_t uin) {
  // Read directly, not through GetLastUin: a failed read must not pass for
  // no last account.
  uint32_t last = 0;
  if (ReadIniInt(kInfoFileName, "Public", "LastVexaUin", &last) == 0) return Outcome::kFailed;
  if (last == uin && !SetLastUin(0)) return Outcome::kFailed;
  return Outcome::kDone;
}

}  // namespace kavri

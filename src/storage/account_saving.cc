// Saving and removing accounts. Each pass over the account file opens it
// with no sharing and closes it at its end; a save is several such passes.
#include <cstring>
#include <ctime>

#include "storage/account_file_record.h"
#include "storage/client_storage.h"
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
  record.SaveTime = static_cast<uint32_t>(std::time(nullptr));
  return record;
}

}  // namespace

int32_t CClientStorage::SaveAccount(const AccountInfo* info) {
  bool opened = false;
  int32_t result = UpdateAccountRecords(info, &opened);
  // A save that could not look for the account's record never appends one:
  // the record may be there, held by another pass.
  if (result == 0 && info != nullptr && opened) {
    EvictOldestAccount();
    AccountFileRecord record = RecordOf(*info);
    platform::FileHandle file = OpenAccountFile();
    if (file != platform::kInvalidFileHandle) {
      uint32_t written = 0;
      if (platform::SeekFile(file, 0, platform::SeekOrigin::kEnd)) {
        written = platform::WriteToFile(file, &record, kAccountRecordSize);
      }
      platform::CloseFile(file);
      result = written > 0 ? 1 : 0;
    }
  }
  if (info != nullptr) {
    char directory[kPathBufferSize];
    char configFile[kPathBufferSize];
    if (GetUserDirectory(info->Uin, directory, sizeof directory) == 1) {
      EnsureDirectory(directory);
      if (JoinPath(directory, kUserConfigFileName, configFile, sizeof configFile) == 1) {
        WriteIniInt(configFile, "LoginSet", "IfIncog", info->IfIncog != 0 ? 1 : 0);
      }
    }
    SetLastUin(info->Uin);
  }
  return result;
}

int32_t CClientStorage::UpdateAccountRecords(const AccountInfo* info, bool* opened) {
  *opened = false;
  if (info == nullptr) return 0;
  const AccountFileRecord replacement = RecordOf(*info);
  platform::FileHandle file = OpenAccountFile();
  if (file == platform::kInvalidFileHandle) return 0;
  *opened = true;
  int32_t found = 0;
  for (;;) {
    AccountFileRecord record = {};
    uint32_t length = ReadDataFile(file, &record, kAccountRecordSize);
    if (length == 0) break;
    // Plain equality: a save of number 0 takes every cleared record.
    if (record.Uin == info->Uin) {
      found = 1;
      RewriteRecord(file, length, replacement);
    } else {
      // Only the saved account keeps its flag and data.
      record.AccountFlag = 0;
      memset(record.AccountData, 0, sizeof record.AccountData);
      RewriteRecord(file, length, record);
    }
  }
  platform::CloseFile(file);
  return found;
}

void CClientStorage::EvictOldestAccount() {
  AccountList list = {};
  IClientStorage* self = this;
  self->GetAccountList(&list);
  if (list.Count < kAccountLimit) return;
  uint32_t victim = 0;
  uint32_t oldest = 0xFFFFFFFFu;
  // Newest first: among equally old entries the first in list order goes.
  for (uint32_t i = 0; i < list.Count; ++i) {
    if (list.Entries[i].SaveTime < oldest) {
      oldest = list.Entries[i].SaveTime;
      victim = list.Entries[i].Uin;
    }
  }
  if (victim != 0) self->RemoveAccount(victim);
}

int32_t CClientStorage::RemoveAccount(uint32_t uin) {
  int32_t found = 0;
  platform::FileHandle file = OpenAccountFile();
  if (file != platform::kInvalidFileHandle) {
    for (;;) {
      AccountFileRecord record = {};
      uint32_t length = ReadDataFile(file, &record, kAccountRecordSize);
      if (length == 0) break;
      if (record.Uin > kHighestInvalidUin && record.Uin == uin) {
        found = 1;
        RewriteRecord(file, length, AccountFileRecord{});
        break;
      }
    }
    platform::CloseFile(file);
  }
  uint32_t last = 0;
  IClientStorage* self = this;
  self->GetLastUin(&last);
  if (last == uin) SetLastUin(0);
  return found;
}

}  // namespace kavri

// The list of saved accounts, read from the account file newest first.
#include <cstring>

#include "storage/account_file_record.h"
#include "storage/client_storage.h"
#include "storage/storage_files.h"

namespace kavri {

namespace {

void FillEntry(const AccountFileRecord& record, AccountInfo* entry) {
  entry->Size = sizeof(AccountInfo);
  entry->Uin = record.Uin;
  entry->SaveTime = record.SaveTime;
  entry->AccountFlag = record.AccountFlag;
  memcpy(entry->AccountData, record.AccountData, sizeof entry->AccountData);
}

// With a full list, the entry a newer record would replace: the oldest, so
// that no account listed is older than one left out.
AccountInfo* OldestEntry(AccountList* list) {
  AccountInfo* oldest = &list->Entries[0];
  for (uint32_t i = 1; i < list->Count; ++i) {
    if (list->Entries[i].SaveTime < oldest->SaveTime) oldest = &list->Entries[i];
  }
  return oldest;
}

}  // namespace

int32_t CClientStorage::GetAccountList(AccountList* list) {
  if (list == nullptr) return 0;
  list->Count = 0;
  platform::FileHandle file = OpenAccountFile();
  if (file != platform::kInvalidFileHandle) {
    for (;;) {
      AccountFileRecord record = {};
      if (ReadDataFile(file, &record, kAccountRecordSize) == 0) break;
      if (record.Uin <= kHighestInvalidUin) continue;
      // Only a file written by something else holds more than the list can:
      // then the newest accounts are kept.
      AccountInfo* entry = nullptr;
      if (list->Count < kAccountListCapacity) {
        entry = &list->Entries[list->Count++];
      } else {
        entry = OldestEntry(list);
        if (record.SaveTime <= entry->SaveTime) continue;
      }
      FillEntry(record, entry);
      // The option stays 0 unless the account's Config.ini holds it.
      entry->IfIncog = 0;
      char directory[kPathBufferSize];
      char configFile[kPathBufferSize];
      if (GetUserDirectory(record.Uin, directory, sizeof directory) == 1 &&
          JoinPath(directory, kUserConfigFileName, configFile, sizeof configFile) == 1) {
        ReadIniInt(configFile, "LoginSet", "IfIncog", &entry->IfIncog);
      }
    }
    platform::CloseFile(file);
  }
  SortAccountList(list);
  return 1;
}

void CClientStorage::SortAccountList(AccountList* list) {
  if (list == nullptr) return;
  const int count = list->Count;
  for (int i = 0; i < count - 1; ++i) {
    for (int j = i + 1; j < count; ++j) {
      if (list->Entries[j].SaveTime > list->Entries[i].SaveTime) {
        AccountInfo swap = list->Entries[i];
        list->Entries[i] = list->Entries[j];
        list->Entries[j] = swap;
      }
    }
  }
}

}  // namespace kavri

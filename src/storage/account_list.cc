// The list of saved accounts, read from the account file newest first.
#include <cstring>

#include "storage/account_file.h"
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
  AccountFile file(*this, "GetAccountList");
  AccountFile::Opened opened = file.Open();
  // Without a Config directory there is nothing saved: an empty list. A file
  // that is there but cannot be read is a failure.
  if (opened == AccountFile::Opened::kNoDirectory) return 1;
  if (opened != AccountFile::Opened::kOpen) return 0;
  bool read = true;
  AccountFileRecord record;
  while (file.Next(&record)) {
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
    if (!ReadAccountOption(record.Uin, &entry->IfIncog)) read = false;
  }
  if (!file.Close()) read = false;
  SortAccountList(list);
  return read ? 1 : 0;
}

bool CClientStorage::ReadAccountOption(uint32_t uin, int32_t* incognito) {
  char directory[kPathBufferSize];
  char configFile[kPathBufferSize];
  if (GetUserDirectory(uin, directory, sizeof directory) == 0 ||
      JoinPath(directory, kUserConfigFileName, configFile, sizeof configFile) == 0) {
    return false;
  }
  // An account without a directory of its own has the option 0; one whose
  // directory is a symbolic link or no directory at all is not read.
  platform::DirectoryState state = platform::CheckDirectory(directory);
  if (state == platform::DirectoryState::kMissing) return true;
  if (state == platform::DirectoryState::kRefused) {
    ReportFileError("GetAccountList", "read", directory);
    return false;
  }
  return ReadIniInt(configFile, "LoginSet", "IfIncog", incognito) == 1;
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

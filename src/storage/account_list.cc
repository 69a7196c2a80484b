// The list of saved accounts, read from the account file newest first.
#include "storage/account_file.h"
#include "storage/account_file_record.h"
#include "storage/client_storage.h"
#include "storage/list_chooser.h"
#include "storage/storage_files.h"

namespace kavri {

int32_t CClientStorage::GetAccountList(AccountList* list) {
  if (list == nullptr) return 0;
  list->Count = 0;
  const Outcome read = ReadAccountRecords(list, "GetAccountList");
  // Without a Config directory there is nothing saved: an empty list. A file
  // that is there but cannot be read is a failure.
  if (read == Outcome::kNotOpened) return 1;
  // Each listed account's option, once the records are chosen and the file
  // is closed: read once, and only for the accounts listed. An option that
  // cannot be read is 0 for its account alone, with an error line: the
  // accounts themselves were read.
  for (uint32_t i = 0; i < list->Count; ++i) {
    ReadAccountOption(list->Entries[i].Uin, &list->Entries[i].IfIncog);
  }
  SortAccountList(list);
  return read == Outcome::kDone ? 1 : 0;
}

CClientStorage::Outcome CClientStorage::ReadAccountRecords(AccountList* list,
                                                           const char* operation) {
  AccountFile file(*this, operation);
  switch (file.Open()) {
    case AccountFile::Opened::kOpen:
      break;
    case AccountFile::Opened::kNoDirectory:
      return Outcome::kNotOpened;
    case AccountFile::Opened::kHeldElsewhere:
    case AccountFile::Opened::kFailed:
      return Outcome::kFailed;
  }
  ListChooser chooser(list);
  uint32_t count = 0;
  while (const uint8_t* records = file.NextRecords(&count)) chooser.Offer(records, count);
  chooser.Finish();
  return file.Close() ? Outcome::kDone : Outcome::kFailed;
}

void CClientStorage::ReadAccountOption(uint32_t uin, int32_t* incognito) {
  // The option is 0 unless it is read; a path that does not fit is
  // reported as it is formed.
  *incognito = 0;
  char directory[kPathBufferSize];
  char configFile[kPathBufferSize];
  if (GetUserDirectory(uin, directory, sizeof directory) == 0 ||
      JoinPath(directory, kUserConfigFileName, configFile, sizeof configFile) == 0) {
    return;
  }
  // An account without a directory of its own has the option 0; one whose
  // directory is a symbolic link or no directory at all is not read.
  platform::DirectoryState state = platform::CheckDirectory(directory);
  if (state == platform::DirectoryState::kMissing) return;
  if (state == platform::DirectoryState::kRefused) {
    ReportFileError("GetAccountList", "read", directory);
    return;
  }
  int32_t value = 0;
  if (ReadIniInt(configFile, "LoginSet", "IfIncog", &value) == 1) *incognito = value;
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

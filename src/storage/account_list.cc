// The list of saved accounts, read from the account file newest first.
#include <cstring>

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
  if (read == Outcome::kNoDirectory) return 1;
  // Each listed account's option, once the records are chosen and the file
  // is closed: read once, and only for the accounts listed, each from the
  // directory of all accounts' directories held open. An option that cannot
  // be read is 0 for its account alone, with an error line: the accounts
  // themselves were read.
  if (list->Count > 0) {
    char usersPath[kPathBufferSize];
    platform::DirectoryHandle users;
    platform::Status usersStatus = platform::Status::Failure("the path does not fit", 0);
    const platform::DirectoryState usersState =
        ResolvePath(kUsersDirectoryName, usersPath, sizeof usersPath) == 1
            ? platform::OpenDirectory(usersPath, &users, &usersStatus)
            : platform::DirectoryState::kRefused;
    const size_t usersLength = strlen(usersPath);
    for (uint32_t i = 0; i < list->Count; ++i) {
      list->Entries[i].IfIncog = 0;
      // Without the directory of all, no account has a directory of its own.
      if (usersState == platform::DirectoryState::kMissing) continue;
      ReadAccountOption(users, usersLength, usersStatus, list->Entries[i].Uin,
                        &list->Entries[i].IfIncog);
    }
    platform::CloseDirectory(&users);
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
      return Outcome::kNoDirectory;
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

void CClientStorage::ReadAccountOption(const platform::DirectoryHandle& users, size_t usersLength,
                                       const platform::Status& usersStatus, uint32_t uin,
                                       int32_t* incognito) {
  // "<number>\Config.ini" below `users`, made by hand: a listing makes ten.
  char relative[32];
  char digits[10];
  size_t length = 0;
  uint32_t rest = uin;
  do {
    digits[length++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  for (size_t i = 0; i < length; ++i) relative[i] = digits[length - 1 - i];
  relative[length++] = '\\';
  memcpy(relative + length, kUserConfigFileName, sizeof kUserConfigFileName);
  length += sizeof kUserConfigFileName - 1;
  // The file's full name must fit, though the file is reached from `users`;
  // one that does not is formed below, which reports it.
  const bool fits = usersLength + 1 + length < kPathBufferSize;
  // An account without a directory of its own, or without the file or the
  // key, has the option 0; a file reached through a symbolic link is not
  // read.
  platform::Status status = usersStatus;
  if (fits && users.handle != -1) {
    platform::ProfileRequest request = {"IfIncog", nullptr, 0, 0, platform::ProfileRead::kMissing};
    if (platform::ReadProfileValuesBelow(users, relative, "LoginSet", &request, 1, &status) !=
        platform::ProfileRead::kFailed) {
      if (request.found == platform::ProfileRead::kPresent) {
        *incognito = static_cast<int32_t>(request.number);
      }
      return;
    }
  }
  // Not read: reported on the account's directory when that is a link or
  // no directory, else on its Config.ini. (A full name that does not fit is
  // reported as it is formed.)
  char directory[kPathBufferSize];
  char configFile[kPathBufferSize];
  if (GetUserDirectory(uin, directory, sizeof directory) == 0 ||
      JoinPath(directory, kUserConfigFileName, configFile, sizeof configFile) == 0) {
    return;
  }
  platform::Status directoryStatus;
  if (platform::CheckDirectory(directory, &directoryStatus) == platform::DirectoryState::kRefused) {
    ReportFileError("GetAccountList", "read", directory, directoryStatus);
    return;
  }
  ReportFileError("ReadIniInt", "read", configFile, status);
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

// Opening the account file for one pass, and rewriting one of its records.
#include "storage/account_file_record.h"
#include "storage/client_storage.h"
#include "storage/storage_files.h"

namespace kavri {

namespace {
// About a second in all.
constexpr int kOpenAttempts = 100;
constexpr uint32_t kOpenRetryDelayMs = 10;
}  // namespace

platform::FileHandle CClientStorage::OpenAccountFile() {
  for (int attempt = 1;; ++attempt) {
    platform::OpenFailure why = platform::OpenFailure::kOther;
    platform::FileHandle file = OpenDataFile(kAccountFileName, &why);
    if (file != platform::kInvalidFileHandle || why != platform::OpenFailure::kHeldElsewhere ||
        attempt == kOpenAttempts) {
      return file;
    }
    platform::SleepMilliseconds(kOpenRetryDelayMs);
  }
}

void CClientStorage::RewriteRecord(platform::FileHandle file, uint32_t length,
                                   const AccountFileRecord& record) {
  // Back by the bytes just read, not by a whole record: a short piece at the
  // end of the file is completed, and the records before it stay as they are.
  platform::SeekFile(file, -static_cast<int32_t>(length), platform::SeekOrigin::kCurrent);
  platform::WriteToFile(file, &record, kAccountRecordSize);
}

}  // namespace kavri

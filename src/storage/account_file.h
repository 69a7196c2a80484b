// One pass over the account file: opened with no sharing for the span of the
// pass, read front to back through a fixed block, records rewritten in place
// or appended, closed at the end. Every failure is reported as an error line
// of the operation that makes the pass.
#ifndef KAVRI_STORAGE_ACCOUNT_FILE_H_
#define KAVRI_STORAGE_ACCOUNT_FILE_H_

#include <cstdint>

#include "platform/platform.h"
#include "storage/account_file_record.h"

namespace kavri {

class CClientStorage;

class AccountFile {
 public:
  enum class Opened {
    kOpen,
    kNoDirectory,    // no Config directory
    kHeldElsewhere,  // another pass held it for longer than the wait
    kFailed,         // anything else; reported
  };

  AccountFile(CClientStorage& storage, const char* operation);
  AccountFile(const AccountFile&) = delete;
  AccountFile& operator=(const AccountFile&) = delete;

  // Opens the file, created empty when it is missing. An open refused
  // because another pass holds the file is tried again for
  // kLockWaitMilliseconds.
  Opened Open();

  // The next record, its bytes past a short piece at the end of the file
  // cleared to zeros. False at the end of the file, and on a read error
  // (then Failed() is true): an error is never taken for the end.
  bool Next(AccountFileRecord* record);

  // The next valid record (a number above 10000), as Next gives it, passing
  // over the others.
  bool NextValid(AccountFileRecord* record);

  // The records of the next block, `*count` of them, as the file holds them
  // and where they lie: cleared and invalid ones too, and a short piece at
  // the end of the file as a record of its own whose missing bytes are
  // zero. Null at the end of the file and on a read error (then Failed() is
  // true). Valid until the next call.
  const uint8_t* NextRecords(uint32_t* count);

  // The whole records of the current block from the next one on that a
  // save of `uin` leaves as they are (not of that number, without flag or
  // data), up to the first it changes: `*count` of them, perhaps none, where
  // they lie, passed over. Null at the end of the file and on a read error
  // (then Failed() is true). A short piece at the end is never among them.
  // Valid until the next call.
  const uint8_t* NextUnchangedBySave(uint32_t uin, uint32_t* count);

  // Reads from the start of the file again.
  void Rewind();

  // Writes the record over the one that Next gave last. A short piece at
  // the end of the file is completed, and the records before it keep their
  // bytes.
  bool Rewrite(const AccountFileRecord& record);

  // True when the record that Next gave last is a short piece or differs
  // from `record`: only then does a rewrite change the file.
  bool Differs(const AccountFileRecord& record) const;

  // Writes the record at the end of the file. An append cut short is undone
  // (the file is set back to its old length), so no torn record stays.
  bool Append(const AccountFileRecord& record);

  // Flushes what the pass wrote to the disk (and, for a file that was
  // empty, its entry in Config), then closes the file; false when the
  // system reported an error, or an earlier step of the pass failed.
  bool Close();

  bool Failed() const { return failed_; }

 private:
  // Reads the next block; false at the end of the file or on an error.
  bool Fill();
  // The next valid record as the 25 bytes that the file holds, where they
  // lie; null at the end of the file and on a read error.
  const uint8_t* NextValidBytes();
  // Takes the record at the position in the block.
  void Take(AccountFileRecord* record);
  // Reports the failure of `action` on the file, and ends the pass's work.
  bool Fail(const char* action, const platform::Status& status);
  // Flushes the entries of the file's directory.
  void FlushDirectory();

  // Records read from the file at a time.
  static constexpr uint32_t kBlockRecords = 1280;

  CClientStorage& storage_;
  const char* operation_;
  platform::File file_;
  bool failed_ = false;
  bool written_ = false;      // the pass wrote to the file
  bool openedEmpty_ = false;  // the file was empty when it was opened
  uint8_t block_[kBlockRecords * kAccountRecordSize];
  uint64_t blockOffset_ = 0;  // where block_ was read from
  uint32_t blockLength_ = 0;  // bytes in block_
  uint32_t next_ = 0;         // the next record's place in block_
  bool atEnd_ = false;        // the last block was the file's end
  uint64_t length_ = 0;       // the file's length when it was opened
  AccountFileRecord last_ = {};
  uint64_t lastOffset_ = 0;
  uint32_t lastLength_ = 0;
};

}  // namespace kavri

#endif  // KAVRI_STORAGE_ACCOUNT_FILE_H_

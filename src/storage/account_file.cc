#include "storage/account_file.h"

#include <cstddef>
#include <cstring>

#include "platform/lock_wait.h"
#include "storage/client_storage.h"
#include "storage/storage_files.h"

namespace kavri {

AccountFile::AccountFile(CClientStorage& storage, const char* operation)
    : storage_(storage), operation_(operation) {}

AccountFile::Opened AccountFile::Open() {
  // Opened again (a save closes the file for a durable write of Info.ini,
  // within the installation's lock, which keeps every other writer out):
  // a block that held the whole file still does while its length is the
  // same, and is not read again.
  const bool wholeFileHeld = blockOffset_ == 0 && atEnd_ && blockLength_ == length_;
  const uint64_t lengthHeld = length_;
  next_ = 0;
  platform::LockWait wait;
  for (;;) {
    platform::OpenFailure why = platform::OpenFailure::kOther;
    platform::Status status;
    file_ = storage_.OpenDataFile(kAccountFileName, &status, &why, &length_);
    if (file_.IsOpen()) {
      if (!wholeFileHeld || length_ != lengthHeld) {
        blockOffset_ = 0;
        blockLength_ = 0;
        atEnd_ = false;
      }
      openedEmpty_ = length_ == 0;
      written_ = false;
      return Opened::kOpen;
    }
    if (why == platform::OpenFailure::kMissingDirectory) return Opened::kNoDirectory;
    if (why != platform::OpenFailure::kHeldElsewhere) {
      Fail("open", status);
      return Opened::kFailed;
    }
    if (!wait.Next()) {
      storage_.Logger().LogError("%s Fail! open %s: held by another pass", operation_,
                                 kAccountFileName);
      return Opened::kHeldElsewhere;
    }
  }
}

bool AccountFile::Fill() {
  if (atEnd_) return false;
  blockOffset_ += blockLength_;
  next_ = 0;
  // The length known at the open ends the pass without a read that finds
  // nothing; only this pass changes the file while it is open.
  const uint64_t left = length_ - blockOffset_;
  const uint32_t want = left < sizeof block_ ? static_cast<uint32_t>(left) : sizeof block_;
  if (want == 0) return false;
  const platform::Status read =
      platform::ReadFileAt(file_.Handle(), blockOffset_, block_, want, &blockLength_);
  if (!read.IsOk()) {
    blockLength_ = 0;
    return Fail("read", read);
  }
  atEnd_ = blockLength_ < sizeof block_;
  return blockLength_ > 0;
}

void AccountFile::Take(AccountFileRecord* record) {
  lastOffset_ = blockOffset_ + next_;
  lastLength_ =
      blockLength_ - next_ < kAccountRecordSize ? blockLength_ - next_ : kAccountRecordSize;
  // A short piece reads as a record whose missing bytes are zero.
  if (lastLength_ < kAccountRecordSize) last_ = AccountFileRecord{};
  memcpy(&last_, block_ + next_, lastLength_);
  next_ += lastLength_;
  *record = last_;
}

bool AccountFile::Next(AccountFileRecord* record) {
  if (failed_ || (next_ == blockLength_ && !Fill())) return false;
  Take(record);
  return true;
}

bool AccountFile::NextValid(AccountFileRecord* record) {
  const uint8_t* bytes = NextValidBytes();
  if (bytes == nullptr) return false;
  if (bytes != reinterpret_cast<const uint8_t*>(&last_)) memcpy(&last_, bytes, sizeof last_);
  *record = last_;
  return true;
}

const uint8_t* AccountFile::NextValidBytes() {
  for (;;) {
    if (failed_ || (next_ == blockLength_ && !Fill())) return nullptr;
    // Most records of a file that saves have grown are cleared: they are
    // passed over where they lie.
    // (In locals: the bytes read could alias the members.)
    uint32_t next = next_;
    const uint32_t whole = blockLength_ - blockLength_ % kAccountRecordSize;
    for (; next < whole; next += kAccountRecordSize) {
      uint32_t uin;
      memcpy(&uin, block_ + next, sizeof uin);
      if (uin > kHighestInvalidUin) break;
    }
    next_ = next;
    if (next < whole) {
      lastOffset_ = blockOffset_ + next;
      lastLength_ = kAccountRecordSize;
      next_ = next + kAccountRecordSize;
      return block_ + next;
    }
    // A short piece at the end, taken whole.
    if (next_ == blockLength_) continue;
    AccountFileRecord piece;
    Take(&piece);
    if (piece.Uin > kHighestInvalidUin) return reinterpret_cast<const uint8_t*>(&last_);
  }
}

const uint8_t* AccountFile::NextRecords(uint32_t* count) {
  if (failed_ || (next_ == blockLength_ && !Fill())) return nullptr;
  const uint32_t whole = blockLength_ - blockLength_ % kAccountRecordSize;
  if (next_ < whole) {
    const uint8_t* records = block_ + next_;
    *count = (whole - next_) / kAccountRecordSize;
    next_ = whole;
    return records;
  }
  AccountFileRecord piece;
  Take(&piece);
  *count = 1;
  return reinterpret_cast<const uint8_t*>(&last_);
}

const uint8_t* AccountFile::NextUnchangedBySave(uint32_t uin, uint32_t* count) {
  if (failed_ || (next_ == blockLength_ && !Fill())) return nullptr;
  const uint32_t whole = blockLength_ - blockLength_ % kAccountRecordSize;
  // (In locals: the bytes read could alias the members.)
  uint32_t next = next_;
  for (; next < whole; next += kAccountRecordSize) {
    const uint8_t* record = block_ + next;
    uint32_t number;
    memcpy(&number, record + offsetof(AccountFileRecord, Uin), sizeof number);
    if (number == uin || record[offsetof(AccountFileRecord, AccountFlag)] != 0) break;
    const uint8_t* data = record + offsetof(AccountFileRecord, AccountData);
    uint64_t halves[2];
    memcpy(halves, data, sizeof halves);
    if ((halves[0] | halves[1]) != 0) break;
  }
  const uint8_t* records = block_ + next_;
  *count = (next - next_) / kAccountRecordSize;
  next_ = next;
  return records;
}

void AccountFile::Rewind() {
  next_ = 0;
  // A file that the block holds whole, with what this pass wrote into it,
  // is not read again.
  if (blockOffset_ == 0 && atEnd_ && blockLength_ == length_) return;
  blockOffset_ = 0;
  blockLength_ = 0;
  atEnd_ = false;
}

bool AccountFile::Differs(const AccountFileRecord& record) const {
  return lastLength_ < kAccountRecordSize || memcmp(&record, &last_, kAccountRecordSize) != 0;
}

bool AccountFile::Rewrite(const AccountFileRecord& record) {
  written_ = true;
  const platform::Status written =
      platform::WriteFileAt(file_.Handle(), lastOffset_, &record, kAccountRecordSize);
  if (written.IsOk()) {
    // A short piece at the end is now a whole record.
    if (lastOffset_ + kAccountRecordSize > length_) length_ = lastOffset_ + kAccountRecordSize;
    // The block keeps what the file holds (Rewind reads it again else).
    const uint64_t inBlock = lastOffset_ - blockOffset_;
    if (lastOffset_ >= blockOffset_ && inBlock + kAccountRecordSize <= sizeof block_) {
      memcpy(block_ + inBlock, &record, kAccountRecordSize);
      const uint32_t end = static_cast<uint32_t>(inBlock) + kAccountRecordSize;
      if (end > blockLength_) {
        // The short piece's bytes that were missing are no piece of their own.
        next_ += end - blockLength_;
        blockLength_ = end;
      }
    }
    return true;
  }
  Fail("write", written);
  // A record cut short is put back as it was, when the system lets it.
  if (platform::WriteFileAt(file_.Handle(), lastOffset_, &last_, lastLength_).IsOk() &&
      lastLength_ < kAccountRecordSize) {
    static_cast<void>(platform::SetFileLength(file_.Handle(), lastOffset_ + lastLength_));
  }
  return false;
}

bool AccountFile::Append(const AccountFileRecord& record) {
  written_ = true;
  const platform::Status written =
      platform::WriteFileAt(file_.Handle(), length_, &record, kAccountRecordSize);
  if (!written.IsOk()) {
    Fail("write", written);
    const platform::Status undone = platform::SetFileLength(file_.Handle(), length_);
    if (!undone.IsOk()) Fail("undo the append to", undone);
    return false;
  }
  length_ += kAccountRecordSize;
  return true;
}

bool AccountFile::Close() {
  if (!file_.IsOpen()) return !failed_;
  // What was written reaches the disk before the pass ends: the caller
  // writes next what refers to it (the account's option, the last
  // account), and a power cut must not keep those and lose the records.
  if (written_ && !failed_) {
    const platform::Status flushed = platform::FlushFile(file_.Handle());
    if (!flushed.IsOk()) Fail("flush", flushed);
  }
  // A file that was empty may have been made by this open, or by a
  // listing's: its entry in Config is flushed too.
  if (written_ && !failed_ && openedEmpty_ && length_ > 0) FlushDirectory();
  const platform::Status closed = file_.Close();
  if (!closed.IsOk()) return Fail("close", closed);
  return !failed_;
}

void AccountFile::FlushDirectory() {
  char directory[kPathBufferSize];
  const platform::Status flushed =
      storage_.ResolvePath(kConfigDirectoryName, directory, sizeof directory) == 0
          ? platform::Status::Failure("the path does not fit", 0)
          : platform::FlushDirectory(directory);
  if (!flushed.IsOk()) Fail("flush the directory of", flushed);
}

bool AccountFile::Fail(const char* action, const platform::Status& status) {
  failed_ = true;
  storage_.ReportFileError(operation_, action, kAccountFileName, status);
  return false;
}

}  // namespace kavri

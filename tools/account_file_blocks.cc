/*
 * Passes a file through one reused buffer, so memory does not grow with its length. ReadBlocks
 * fills the buffer from a read function, such as the one ReaderOf makes, and hands each block on
 * with the index of its first record. ForEachRecord can then split a block into inspected records.
 */
#include "account_file_blocks.h"

#include <algorithm>
#include <vector>

#include "progress.h"

namespace kavri {
namespace tool {

bool ReadBlocks(const std::string& what, uint64_t length, const ReadNext& read,
                const TakeBlock& take, std::string* why) {
  Progress progress(what, length);
  std::vector<uint8_t> block(kBlockSize);
  uint64_t done = 0;
  for (bool end = false; !end;) {
    // Filled whole, so that no record straddles two blocks.
    size_t filled = 0;
    while (filled < block.size()) {
      size_t got = 0;
      if (!read(block.data() + filled, block.size() - filled, &got, why)) return false;
      if (got == 0) {
        end = true;
        break;
      }
      filled += got;
    }
    // Here done is still the offset where this block starts. An empty file, or an end right on a
    // block's edge, gives no empty block.
    if (filled > 0) take(block.data(), filled, done / kRecordSize);
    done += filled;
    progress.Advance(done);
  }
  return true;
}

void ForEachRecord(const uint8_t* block, size_t size, uint64_t firstIndex,
                   const std::function<void(const InspectedRecord&)>& take) {
  // The last piece may be shorter than a record and is passed with its real size.
  for (size_t at = 0; at < size; at += kRecordSize) {
    take(
        InspectRecord(block + at, std::min(kRecordSize, size - at), firstIndex + at / kRecordSize));
  }
}

// The reader keeps a reference, so the file must outlive it.
ReadNext ReaderOf(ReadOnlyFile& file) {
  return [&file](uint8_t* buffer, size_t size, size_t* got, std::string* why) {
    return file.Read(buffer, size, got, why);
  };
}

}  // namespace tool
}  // namespace kavri

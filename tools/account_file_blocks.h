// Config/Account.cfg read front to back in blocks of whole records, so that
// a file of any length takes the memory of one block; long reads say how
// far they have come (Progress).
#ifndef KAVRI_TOOLS_ACCOUNT_FILE_BLOCKS_H_
#define KAVRI_TOOLS_ACCOUNT_FILE_BLOCKS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "host_system.h"
#include "inspected_record.h"

namespace kavri {
namespace tool {

// 64 KiB of whole records.
constexpr size_t kBlockSize = (65536 / kRecordSize) * kRecordSize;

// Gives the next bytes of the file into the buffer, up to `size`: *got is 0
// only at its end. False, with the reason, on an error.
using ReadNext = std::function<bool(uint8_t* buffer, size_t size, size_t* got, std::string* why)>;

// Takes one block: `size` bytes of whole records, the last block ending in
// a short piece when the file does, the first record being the
// `firstIndex`-th of the file.
using TakeBlock = std::function<void(const uint8_t* block, size_t size, uint64_t firstIndex)>;

// Reads the whole file, `length` bytes as far as it knows (for the
// progress: the file may grow or shrink meanwhile), and gives every block
// to `take`. `what` names the work for the progress; "" shows none. False,
// with the reason, when a read failed.
bool ReadBlocks(const std::string& what, uint64_t length, const ReadNext& read,
                const TakeBlock& take, std::string* why);

// Each record of a block, in turn.
void ForEachRecord(const uint8_t* block, size_t size, uint64_t firstIndex,
                   const std::function<void(const InspectedRecord&)>& take);

// The reader of a file opened for reading only.
ReadNext ReaderOf(ReadOnlyFile& file);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_ACCOUNT_FILE_BLOCKS_H_

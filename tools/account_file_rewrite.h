// Rewrites Config/Account.cfg where the module has no operation for the
// change (repair's compaction, import's save times): under the module's
// installation-wide lock and the file's own lock, as a pass of the module
// takes it, so that no save, removal or listing runs meanwhile. The file is
// read in blocks: memory stays bounded whatever its length.
#ifndef KAVRI_TOOLS_ACCOUNT_FILE_REWRITE_H_
#define KAVRI_TOOLS_ACCOUNT_FILE_REWRITE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "account_file_report.h"

namespace kavri {
namespace tool {

std::string AccountFilePath();

struct Compaction {
  bool rewritten = false;
  // The old file, kept whole under a name of its own; "" when nothing was
  // rewritten.
  std::string backup;
  // The file as it was found under the locks, with what was kept of it.
  AccountFileReport found;
};

// Repair's rewrite. Once the locks are held, `readLastAccount` gives the
// installation's last account (no save can change it meanwhile); then the
// file is read, copied block by block into a backup of its own (created
// anew, never over an earlier one) and planned (PlanChooser); when the plan
// changes it, the backup is flushed to the disk, and the new file of the
// kept records is written beside the old one, flushed and renamed over it.
// Throws an OperationFailed naming the reason when a lock, a read or a
// write failed: the account file then has its old contents.
Compaction CompactAccountFile(int64_t now, const std::function<uint32_t()>& readLastAccount);

// The bytes of whole records with the save time of each valid record of an
// account in `times` set to the time given there; every other byte as it
// was.
std::string WithSaveTimes(const std::string& records, const std::map<uint32_t, uint32_t>& times);

// Gives `change` the file's records a block at a time (whole records, a
// short piece at the end of the file on its own) and writes the bytes it
// gives back, of the same length, in their place where they differ; then
// flushes the file. With `keepBackup` the old file is first kept as
// CompactAccountFile keeps it. False when nothing needed writing. Throws an
// OperationFailed naming the reason when a lock, a read or a write failed.
bool RewriteAccountFile(const std::function<std::string(const std::string&)>& change,
                        bool keepBackup);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_ACCOUNT_FILE_REWRITE_H_

// Rewrites Config/Account.cfg whole where the module has no operation for
// the change (repair's compaction, import's save times): under the module's
// installation-wide lock and the file's own lock, so that no save, removal
// or listing runs meanwhile, to a new file that is flushed and renamed over
// the old one.
#ifndef KAVRI_TOOLS_ACCOUNT_FILE_REWRITE_H_
#define KAVRI_TOOLS_ACCOUNT_FILE_REWRITE_H_

#include <functional>
#include <string>

namespace kavri {
namespace tool {

std::string AccountFilePath();

// Gives the file's bytes to `change` and writes what it gives back, unless
// that is the same; with `keepBackup`, the old bytes go to Account.cfg.bak
// first. False when nothing needed writing. Throws an OperationFailed
// naming the reason when a lock, a read or a write failed: the file then
// has its old contents.
bool RewriteAccountFile(const std::function<std::string(const std::string&)>& change,
                        bool keepBackup);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_ACCOUNT_FILE_REWRITE_H_

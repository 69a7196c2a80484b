// What an import does to the installation's accounts, worked out before
// anything is written: which accounts remain, and so which are added,
// updated, kept and dropped; the saves and removals through the module
// that get there; and which account is the last one afterwards. The same
// plan is the report of a dry run and of the import itself.
#ifndef KAVRI_TOOLS_IMPORT_PLAN_H_
#define KAVRI_TOOLS_IMPORT_PLAN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "kavri/client_storage.h"
#include "transfer_document.h"

namespace kavri {
namespace tool {

enum class ImportMode {
  // The document's accounts join the installation's; an account in both
  // takes the document's record only when it is newer.
  kMerge,
  // The document's accounts alone, as they are there.
  kReplace,
};

struct DroppedAccount {
  uint32_t number;
  bool savedHere;  // saved in the installation, and removed from it
};

struct ImportPlan {
  // The accounts after the import, newest first: the newest ten, as the
  // module keeps them.
  std::vector<AccountInfo> remaining;
  // Of those: not saved here before; saved here, with the document's record
  // now; saved here, as they were.
  std::vector<uint32_t> added;
  std::vector<uint32_t> updated;
  std::vector<uint32_t> kept;
  // Accounts of either that do not remain.
  std::vector<DroppedAccount> dropped;
  // SaveAccount of each, in this order: the document's order, and the
  // account that is to be the last one at the end, since a save makes its
  // account the last one.
  std::vector<AccountInfo> saves;
  // RemoveAccount of each: the dropped accounts saved here.
  std::vector<uint32_t> removals;
  // The last account afterwards; 0 for none.
  uint32_t last = 0;
  // What the module's rules change beyond what was asked.
  std::vector<std::string> warnings;
};

// `installed` is the installation's listing (newest first) and
// `installedLast` its last account, 0 for none.
ImportPlan PlanImport(const std::vector<AccountInfo>& installed, uint32_t installedLast,
                      const TransferDocument& document, ImportMode mode);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_IMPORT_PLAN_H_

// Which installation the tool works on, and who may write to it.
#include <iostream>

#include "commands.h"
#include "host_system.h"
#include "tool_error.h"

namespace kavri {
namespace tool {

void RequireOwner(const ToolOptions& options) {
  const std::string config = JoinPath(ToolDirectory(), "Config");
  const FileFacts facts = LookAt(config);
  // Without a Config directory there is no owner to compare with, so the check passes.
  if (!facts.exists || facts.ownedByUser) return;
  const std::string user = CurrentUserName();
  const std::string what = "you are " + user + ", but the installation belongs to " + facts.owner +
                           " (the owner of " + config + ")";
  // The same mismatch is an exception without --as-owner-anyway and a mere warning with it. Only
  // in the second case does the function return to its caller, so it has to be called before the
  // first write.
  if (!options.asOwnerAnyway) {
    throw BadInput(what + ": files written now could not be read or changed by the host run by " +
                   facts.owner + ", and a password would be protected for " + user +
                   " alone. Run the tool as " + facts.owner +
                   ", or give --as-owner-anyway to write all the same");
  }
  std::cerr << "kavri-storage: warning: " << what << "; writing as " << user
            << " all the same (--as-owner-anyway)\n";
}

void PrintInstallation() { std::cout << "installation: " << ToolDirectory() << '\n'; }

}  // namespace tool
}  // namespace kavri

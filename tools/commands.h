// The tool's commands. Each reads its own arguments (those after its name),
// prints its help for --help, and returns the exit code or throws a
// ToolError.
#ifndef KAVRI_TOOLS_COMMANDS_H_
#define KAVRI_TOOLS_COMMANDS_H_

#include <string>
#include <vector>

#include "module_session.h"

namespace kavri {
namespace tool {

using Arguments = std::vector<std::string>;

// The options every command shares.
struct ToolOptions {
  ModuleOptions module;
  // Write even when the user is not the installation's owner.
  bool asOwnerAnyway = false;
};

int RunAccounts(const ToolOptions& options, const Arguments& args);
int RunSave(const ToolOptions& options, const Arguments& args);
int RunRemove(const ToolOptions& options, const Arguments& args);
int RunLast(const ToolOptions& options, const Arguments& args);
int RunProxy(const ToolOptions& options, const Arguments& args);
int RunInspect(const ToolOptions& options, const Arguments& args);
int RunCheck(const ToolOptions& options, const Arguments& args);
int RunRepair(const ToolOptions& options, const Arguments& args);
int RunExport(const ToolOptions& options, const Arguments& args);
int RunImport(const ToolOptions& options, const Arguments& args);

// Every command that writes asks this first: a user other than the owner of
// Config would leave files that the host, run by the owner, cannot read or
// write, and a password only they can read. Bad input unless the options
// say to write anyway; then a warning on standard error.
void RequireOwner(const ToolOptions& options);

// "installation: DIR", the first line of every command's text output.
void PrintInstallation();

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_COMMANDS_H_

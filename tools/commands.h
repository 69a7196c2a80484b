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

int RunAccounts(const ModuleOptions& module, const Arguments& args);
int RunSave(const ModuleOptions& module, const Arguments& args);
int RunRemove(const ModuleOptions& module, const Arguments& args);
int RunLast(const ModuleOptions& module, const Arguments& args);
int RunProxy(const ModuleOptions& module, const Arguments& args);
int RunInspect(const ModuleOptions& module, const Arguments& args);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_COMMANDS_H_

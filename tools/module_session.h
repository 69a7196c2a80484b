// The module as a host uses it: loaded by its file, the registry file named,
// one Storage component created, and at the end released and the module
// unloaded. The module's diagnostic lines are routed for the whole time,
// including the unload, where a leak report would come.
#ifndef KAVRI_TOOLS_MODULE_SESSION_H_
#define KAVRI_TOOLS_MODULE_SESSION_H_

#include <string>

#include "host_system.h"
#include "kavri/client_storage.h"

namespace kavri {
namespace tool {

// The options that every command that calls the module shares.
struct ModuleOptions {
  bool verbose = false;
  std::string modulePath;    // empty: the module beside the tool
  std::string registryPath;  // empty: the tool's own (ToolRegistryFile)
};

// The CreatorID of the tool's components ("tool" in ASCII): a leak report
// names it.
constexpr uint32_t kToolCreatorID = 0x746F6F6C;

// The installation beside the tool must have its Config directory: without
// it the module reads nothing and cannot save. Bad input otherwise.
void CheckInstallation();

// The module the options name: by default the one beside the tool.
std::string ModulePath(const ModuleOptions& options);

class ModuleSession {
 public:
  // Throws a ToolError: exit code 2 when the module is missing or is not a
  // kavri module, 1 when it makes no Storage component.
  explicit ModuleSession(const ModuleOptions& options);
  ~ModuleSession();
  ModuleSession(const ModuleSession&) = delete;
  ModuleSession& operator=(const ModuleSession&) = delete;

  IClientStorage& Storage() { return *storage_; }

  // The saved accounts through the module, without making the account file
  // when there is none (the module's listing would make it): a command that
  // only reads leaves the installation as it was. Throws an OperationFailed
  // when the module could not list them.
  AccountList ListAccounts();

 private:
  // Declared first: constructed before the module is loaded and destroyed
  // after it is unloaded, so that it catches the leak report too.
  DiagnosticCapture capture_;
  LoadedLibrary library_;
  IClientStorage* storage_ = nullptr;
};

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_MODULE_SESSION_H_

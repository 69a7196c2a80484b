#include "module_session.h"

#include <algorithm>

#include "kavri/exports.h"
#include "module_files.h"
#include "storage/storage_files.h"
#include "tool_error.h"

namespace kavri {
namespace tool {

void CheckInstallation() {
  const std::string problem = InstallationPathProblem();
  if (!problem.empty()) throw BadInput(problem);
  const std::string directory = ToolDirectory();
  if (!IsDirectory(JoinPath(directory, "Config"))) {
    throw BadInput("no Config directory in " + directory +
                   ": the tool works on the installation it is copied into");
  }
}

std::string ModulePath(const ModuleOptions& options) {
  return options.modulePath.empty() ? JoinPath(ToolDirectory(), ModuleFileName())
                                    : options.modulePath;
}

ModuleSession::ModuleSession(const ModuleOptions& options) : capture_(options.verbose) {
  const bool besideTool = options.modulePath.empty();
  const std::string path = ModulePath(options);
  if (!IsRegularFile(path)) {
    throw BadInput("no module at " + path +
                   (besideTool ? " (name another with --module PATH)" : ""));
  }
  if (!options.registryPath.empty() && !IsRegularFile(options.registryPath)) {
    throw BadInput("no registry file at " + options.registryPath);
  }
  std::string why;
  if (!library_.Open(path, &why)) throw BadInput("cannot load the module " + path + ": " + why);

  auto create = reinterpret_cast<CreateComponentFunction>(library_.Find("CreateComponent"));
  auto setRegistry = reinterpret_cast<SetDLLRegistryFunction>(library_.Find("SetDLLRegistry"));
  if (create == nullptr || setRegistry == nullptr) {
    throw BadInput(path + " is not a kavri module: it lacks " +
                   (create == nullptr ? "CreateComponent" : "SetDLLRegistry"));
  }
  // Absolute: the Win32 profile functions look for a bare name in the Windows
  // directory, not the current one. Without one named, the tool's own turns
  // the component's error lines on: the module then says why it failed. The
  // component reads the file once, as it is made.
  ToolRegistryFile own;
  const std::string registry =
      options.registryPath.empty() ? own.Path() : AbsolutePath(options.registryPath);
  setRegistry(registry.empty() ? nullptr : registry.c_str());

  IComponent* component = create(kStorageComponentID, kToolCreatorID);
  if (component == nullptr) {
    throw OperationFailed("the module " + path + " made no Storage component");
  }
  if (component->GetComponentID() != kStorageComponentID) {
    component->Release();
    throw OperationFailed("the module " + path + " made another component for ComponentID 4");
  }
  // The Storage component's IComponent part comes first in it.
  storage_ = static_cast<IClientStorage*>(component);
}

AccountList ModuleSession::ListAccounts() {
  AccountList list = {};
  if (!IsRegularFile(InstallationPath(kAccountFileName))) return list;
  if (storage_->GetAccountList(&list) == 0) {
    throw OperationFailed("the module could not list the accounts");
  }
  list.Count = std::min<uint16_t>(list.Count, kAccountListCapacity);
  return list;
}

ModuleSession::~ModuleSession() {
  if (storage_ != nullptr) storage_->Release();
  library_.Close();
}

}  // namespace tool
}  // namespace kavri

// kavri-storage: looks after the data of an installation through the
// module, as the host does, from the installation's own directory.
#include <exception>
#include <iostream>

#include "commands.h"
#include "tool_error.h"

namespace kavri {
namespace tool {
namespace {

struct CommandEntry {
  const char* name;
  const char* summary;
  int (*run)(const ModuleOptions&, const Arguments&);
};

const CommandEntry kCommands[] = {
    {"accounts", "the saved accounts, newest first", RunAccounts},
    {"save", "saves an account as the newest", RunSave},
    {"remove", "removes a saved account", RunRemove},
    {"last", "the account used last", RunLast},
    {"proxy", "the proxy settings; proxy set changes them", RunProxy},
    {"inspect", "a read-only look at Config/Account.cfg and its health", RunInspect},
};

void PrintUsage(std::ostream& out) {
  out << "usage: kavri-storage [--verbose] [--module PATH] [--registry FILE] COMMAND [ARGS]\n"
         "\n"
         "Works on the installation in the tool's own directory (its Config\n"
         "directory), through the module beside the tool.\n"
         "\n"
         "commands:\n";
  for (const CommandEntry& command : kCommands) {
    out << "  " << command.name << std::string(10 - std::string(command.name).size(), ' ')
        << command.summary << '\n';
  }
  out << "\n"
         "  --verbose         show the module's diagnostic lines on standard error\n"
         "  --module PATH     load the module from PATH instead\n"
         "  --registry FILE   the registry file for SetDLLRegistry (default: kavri.ini\n"
         "                    beside the tool)\n"
         "\n"
         "kavri-storage COMMAND --help tells more. Exit codes: 0 done, 1 the module\n"
         "answered that the operation failed, 2 bad input or no usable module.\n";
}

// Takes the options every command shares out of the arguments, wherever they
// stand.
Arguments TakeModuleOptions(const Arguments& all, ModuleOptions* options) {
  Arguments rest;
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string& arg = all[i];
    std::string* target = nullptr;
    std::string name = arg.substr(0, arg.find('='));
    if (arg == "--verbose") {
      options->verbose = true;
      continue;
    }
    if (name == "--module") target = &options->modulePath;
    if (name == "--registry") target = &options->registryPath;
    if (target == nullptr) {
      rest.push_back(arg);
      continue;
    }
    if (name.size() < arg.size()) {
      *target = arg.substr(name.size() + 1);
    } else if (i + 1 < all.size()) {
      *target = all[++i];
    } else {
      throw BadInput("option " + name + " needs a value");
    }
    if (target->empty()) throw BadInput("option " + name + " needs a value");
  }
  return rest;
}

int Run(const Arguments& all) {
  ModuleOptions options;
  Arguments args = TakeModuleOptions(all, &options);
  if (args.empty()) {
    PrintUsage(std::cerr);
    return kExitBadInput;
  }
  const std::string& name = args[0];
  if (name == "--help" || name == "-h" || name == "help") {
    if (name == "help" && args.size() > 1) return Run({args[1], "--help"});
    PrintUsage(std::cout);
    return kExitSuccess;
  }
  for (const CommandEntry& command : kCommands) {
    if (name == command.name) return command.run(options, Arguments(args.begin() + 1, args.end()));
  }
  throw BadInput("unknown command '" + name + "' (see kavri-storage --help)");
}

}  // namespace
}  // namespace tool
}  // namespace kavri

int main(int argc, char** argv) {
  using namespace kavri::tool;
  try {
    return Run(Arguments(argv + 1, argv + argc));
  } catch (const ToolError& error) {
    std::cout.flush();
    std::cerr << "kavri-storage: " << error.what() << '\n';
    return error.ExitCode();
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "kavri-storage: " << error.what() << '\n';
    return kExitOperationFailed;
  }
}

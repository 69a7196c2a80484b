// kavri-storage: looks after the data of an installation through the
// module, as the host does, from the installation's own directory.
#include <algorithm>
#include <exception>
#include <iostream>

#include "command_line.h"
#include "commands.h"
#include "failure_report.h"
#include "host_system.h"
#include "text_output.h"
#include "tool_error.h"

namespace kavri {
namespace tool {
namespace {

// Ties the name typed on the command line to its line in the usage text and to the function that
// carries it out, whose result becomes the exit code.
struct CommandEntry {
  const char* name;
  const char* summary;
  int (*run)(const ToolOptions&, const Arguments&);
};

// The usage text lists the commands in this order, and Run looks them up here, so a new command
// needs only its own entry.
const CommandEntry kCommands[] = {
    {"accounts", "the saved accounts, newest first", RunAccounts},
    {"save", "saves an account as the newest", RunSave},
    {"remove", "removes a saved account", RunRemove},
    {"last", "the account used last", RunLast},
    {"proxy", "the proxy settings; proxy set changes them", RunProxy},
    {"inspect", "a read-only look at Config/Account.cfg and its health", RunInspect},
    {"check", "the installation's health, with what to do", RunCheck},
    {"repair", "mends what check finds and can mend safely", RunRepair},
    {"export", "the installation's data as one JSON document", RunExport},
    {"import", "saves an exported document into this installation", RunImport},
};

void PrintUsage(std::ostream& out) {
  out << "usage: kavri-storage [OPTION]... COMMAND [ARGS]\n"
         "       kavri-storage --version [--json]\n"
         "\n"
         "Works on the installation in the tool's own directory (its Config\n"
         "directory), through the module beside the tool: the module works on the\n"
         "directory of the program that loads it. Run the tool as the user the host\n"
         "runs as.\n"
         "\n"
         "commands:\n";
  for (const CommandEntry& command : kCommands) {
    // Pads the name to 10 columns: "accounts" gets 2 blanks and "last" 6. A name may not be longer
    // than that, since the subtraction is unsigned and would wrap to a huge count.
    out << "  " << command.name << std::string(10 - std::string(command.name).size(), ' ')
        << command.summary << '\n';
  }
  out << "\n"
         "  --verbose            show the module's diagnostic lines on standard error as\n"
         "                       they come (otherwise its reasons come with a failure)\n"
         "  --module PATH        load the module from PATH instead\n"
         "  --registry FILE      the registry file for SetDLLRegistry (default: one of the\n"
         "                       tool's own that turns the module's error lines on)\n"
         "  --installation DIR   work on the installation in DIR: runs the kavri-storage\n"
         "                       there, which loads the module of DIR (only one that no\n"
         "                       one but you or root could have written)\n"
         "  --as-owner-anyway    write even when you are not the owner of Config\n"
         "  --version            the tool's and the module's versions\n"
         "  --                   ends the options\n"
         "\n"
         "kavri-storage COMMAND --help tells more; every command takes --json. Exit\n"
         "codes: 0 done, 1 the module answered that the operation failed (or check\n"
         "found something), 2 bad input, no usable module, or another user.\n";
}

// Filled by TakeGlobalOptions. Run uses forwarded only to start the tool of another directory; for
// work in this process it passes on the tool options and the arguments that TakeGlobalOptions
// returns.
struct GlobalOptions {
  ToolOptions tool;
  std::string installation;  // empty: the tool's own
  // The arguments without --installation, for the tool of that directory.
  Arguments forwarded;
};

// Takes the options every command shares out of the arguments, wherever
// they stand before `--`.
Arguments TakeGlobalOptions(const Arguments& all, GlobalOptions* options) {
  Arguments rest;
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string& arg = all[i];
    // Everything from "--" on is copied as it stands, the "--" included, so that both the command
    // and a tool started elsewhere still see where the options end.
    if (arg == "--") {
      rest.insert(rest.end(), all.begin() + static_cast<std::ptrdiff_t>(i), all.end());
      options->forwarded.insert(options->forwarded.end(),
                                all.begin() + static_cast<std::ptrdiff_t>(i), all.end());
      break;
    }
    std::string* target = nullptr;
    // Both spellings are taken: "--module=x" gives the name "--module", and without a "=" the name
    // is the whole argument.
    const std::string name = arg.substr(0, arg.find('='));
    // The whole argument is compared, not the name, so "--verbose=1" is not taken here and goes on
    // to the command.
    if (arg == "--verbose" || arg == "--as-owner-anyway") {
      (arg == "--verbose" ? options->tool.module.verbose : options->tool.asOwnerAnyway) = true;
      options->forwarded.push_back(arg);
      continue;
    }
    if (name == "--module") target = &options->tool.module.modulePath;
    if (name == "--registry") target = &options->tool.module.registryPath;
    if (name == "--installation") target = &options->installation;
    // An option not known here is no error yet: it keeps its place among the rest, for the command
    // to judge.
    if (target == nullptr) {
      rest.push_back(arg);
      options->forwarded.push_back(arg);
      continue;
    }
    // In the spelling with two arguments i moves on to the value. The copy below runs from first
    // to i, and so takes one argument or both.
    const size_t first = i;
    if (name.size() < arg.size()) {
      *target = arg.substr(name.size() + 1);
    } else if (i + 1 < all.size()) {
      *target = all[++i];
    } else {
      throw BadInput("option " + name + " needs a value");
    }
    // Catches "--module=" and an empty argument after the option. An empty --installation would
    // otherwise pass for one that was not given.
    if (target->empty()) throw BadInput("option " + name + " needs a value");
    // The --installation option is held back, so that the tool started in the other directory
    // works on its own.
    if (target != &options->installation) {
      options->forwarded.insert(options->forwarded.end(),
                                all.begin() + static_cast<std::ptrdiff_t>(first),
                                all.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
  }
  return rest;
}

int PrintVersion(const ToolOptions& options, const Arguments& args) {
  ParsedArguments parsed = ParseArguments("--version", args, {{"--json", false}}, 0);
  const std::string module = ModulePath(options.module);
  const bool present = IsRegularFile(module);
  // Empty both when the module is missing and when it does not tell its version; present keeps the
  // two apart in the output.
  const std::string version = present ? ModuleVersion(module) : "";
  if (parsed.Has("--json")) {
    JsonWriter json(std::cout);
    json.BeginObject();
    json.Key("tool").String(KAVRI_TOOL_VERSION);
    json.Key("module").BeginObject();
    json.Key("path").String(module);
    json.Key("present").Bool(present);
    json.Key("version");
    // An unknown version is null in the JSON, not an empty string.
    if (version.empty()) {
      json.Null();
    } else {
      json.String(version);
    }
    json.EndObject().EndObject();
    std::cout << '\n';
    return kExitSuccess;
  }
  std::cout << "kavri-storage " << KAVRI_TOOL_VERSION << '\n';
  std::cout << "module: " << module;
  if (!present) {
    std::cout << " (not there)\n";
  } else if (!version.empty()) {
    std::cout << ", version " << version << '\n';
  } else {
    std::cout << " (the Linux library does not carry its version)\n";
  }
  return kExitSuccess;
}

// The module works on the directory of the program that loads it, so
// another installation is looked after by the tool that stands in it.
int RunInOtherInstallation(const GlobalOptions& options) {
  const std::string directory = CanonicalPath(options.installation);
  if (directory.empty() || !IsDirectory(directory)) {
    throw BadInput("no installation directory " + options.installation);
  }
  // Both sides go through CanonicalPath, so that different spellings of one directory compare
  // equal. The -1 tells Run that this tool is already the right one and should do the work itself.
  if (directory == CanonicalPath(ToolDirectory())) return -1;
  const std::string tool = JoinPath(directory, ToolFileName());
  if (!IsRegularFile(tool)) {
    throw BadInput("no " + std::string(ToolFileName()) + " in " + directory +
                   ": the module works on the directory of the program that loads it, so "
                   "copy the tool into the installation and run it there");
  }
  // It runs as you, so it must be no one else's.
  const std::string untrusted = WhyNotTrusted(tool);
  if (!untrusted.empty()) {
    throw BadInput("not starting " + tool + ": " + untrusted +
                   ". Put there a copy of the tool that is yours (as root: root's)");
  }
  int exitCode = RunProgram(tool, options.forwarded);
  // A negative result has to become an error here: Run would take it for the -1 above and carry
  // out the command on this installation instead of the one asked for.
  if (exitCode < 0) throw BadInput("cannot start " + tool);
  return exitCode;
}

// Takes off the shared options, hands over to another installation's tool if asked, and otherwise
// finds the command and returns its exit code. Bad input leaves as an exception, which main turns
// into a message and an exit code.
int Run(const Arguments& all, const char* argv0) {
  GlobalOptions options;
  Arguments args = TakeGlobalOptions(all, &options);
  // Comes before the command is even looked at, so that help, version and unknown commands are
  // answered by the other tool too.
  if (!options.installation.empty()) {
    int exitCode = RunInOtherInstallation(options);
    if (exitCode >= 0) return exitCode;
  }
  const std::string link = LinkStartedThrough(argv0);
  if (!link.empty()) {
    std::cerr << "kavri-storage: started through the link " << link
              << ": working on the installation in " << ToolDirectory() << '\n';
  }
  // A "--" at the very front has done its work by ending the shared options. One further back
  // stays for the command.
  if (!args.empty() && args[0] == "--") args.erase(args.begin());
  // Without a command the usage text goes to standard error and counts as bad input; asked for
  // with --help, it goes to standard output as a success.
  if (args.empty()) {
    PrintUsage(std::cerr);
    return kExitBadInput;
  }
  const std::string& name = args[0];
  const Arguments rest(args.begin() + 1, args.end());
  if (name == "--version") return PrintVersion(options.tool, rest);
  if (name == "--help" || name == "-h" || name == "help") {
    // "help save" is run as "save --help". Only the first word goes on, and shared options given
    // with "help" do not reach this second call.
    if (name == "help" && !rest.empty()) return Run({rest[0], "--help"}, argv0);
    PrintUsage(std::cout);
    return kExitSuccess;
  }
  for (const CommandEntry& command : kCommands) {
    if (name == command.name) return command.run(options.tool, rest);
  }
  throw BadInput("unknown command '" + name + "' (see kavri-storage --help)");
}

// Searches the raw arguments, because the parsed options are gone once Run has thrown.
bool Verbose(const Arguments& args) {
  return std::find(args.begin(), args.end(), "--verbose") != args.end();
}

// Says what failed on standard error, with what the module said of it and
// what to do; and, for a command asked for JSON, as a JSON object on
// standard output too, so that a script never reads an empty answer.
int ReportFailure(const std::string& message, int exitCode, const Arguments& args) {
  // Fetched once and used three times: for the lines on standard error, for the advice and for the
  // JSON object.
  std::vector<std::string> said = ModuleErrorLines();
  std::cerr << "kavri-storage: " << message << '\n';
  // With --verbose the lines went out as the module wrote them.
  if (!Verbose(args)) {
    for (const std::string& line : said) std::cerr << "  the module says: " << line << '\n';
  }
  // The advice is given with --verbose too, where only the repetition of the module's lines is
  // left out.
  const std::string advice = AdviceFor(said);
  if (!advice.empty()) std::cerr << "  what to do: " << advice << '\n';
  if (std::find(args.begin(), args.end(), "--json") != args.end()) {
    JsonWriter json(std::cout);
    json.BeginObject().Key("installation").String(ToolDirectory());
    json.Key("error").BeginObject().Key("message").String(message);
    json.Key("exitCode").Number(static_cast<uint64_t>(exitCode));
    json.Key("moduleSays").BeginArray();
    for (const std::string& line : said) json.String(line);
    json.EndArray();
    json.Key("whatToDo").String(advice).EndObject().EndObject();
    std::cout << '\n';
  }
  // Handed back unchanged, so that main can report and set its exit code in one step.
  return exitCode;
}

}  // namespace
}  // namespace tool
}  // namespace kavri

int main(int argc, char** argv) {
  using namespace kavri::tool;
  const Arguments args(argv + 1, argv + argc);
  int exitCode = kExitSuccess;
  try {
    exitCode = Run(args, argc > 0 ? argv[0] : nullptr);
    // Done, but the module said something went wrong on the way (an
    // account's option it could not read, say): that is told too.
    if (!Verbose(args)) {
      // These lines are warnings only: the exit code stays as the command returned it.
      for (const std::string& line : ModuleErrorLines()) {
        std::cerr << "kavri-storage: warning: the module says: " << line << '\n';
      }
    }
  } catch (const ToolError& error) {
    // A ToolError brings its own exit code, which tells bad input from a failed operation.
    exitCode = ReportFailure(error.what(), error.ExitCode(), args);
  } catch (const std::exception& error) {
    // Other exceptions carry no exit code and count as a failed operation.
    exitCode = ReportFailure(error.what(), kExitOperationFailed, args);
  }
  // Output that did not reach its file is no success: a full disk, a
  // closed pipe. (A command that failed has said what it could.)
  if (!FlushOutput() && exitCode == kExitSuccess) {
    // The flush stands first in the condition, so it happens after a failure as well. Only a
    // success is turned into a failure here; an earlier exit code is kept, as it says more about
    // the cause.
    std::cerr << "kavri-storage: the output could not be written: " << OutputError() << '\n';
    return kExitOperationFailed;
  }
  return exitCode;
}

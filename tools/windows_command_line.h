// The command line that starts a program on Windows with these arguments:
// each one quoted so that the C runtime's parser of the started program
// reads it back as it was. The tool starts its copy in another installation
// this way, and the tool's tests start the tool so.
#ifndef KAVRI_TOOLS_WINDOWS_COMMAND_LINE_H_
#define KAVRI_TOOLS_WINDOWS_COMMAND_LINE_H_

#include <cstddef>
#include <string>
#include <vector>

namespace kavri {

inline std::string QuotedArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

inline std::string WindowsCommandLine(const std::string& program,
                                      const std::vector<std::string>& args) {
  std::string commandLine = QuotedArgument(program);
  for (const std::string& arg : args) commandLine += " " + QuotedArgument(arg);
  return commandLine;
}

}  // namespace kavri

#endif  // KAVRI_TOOLS_WINDOWS_COMMAND_LINE_H_

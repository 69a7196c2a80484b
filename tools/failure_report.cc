/*
 * Turns the text the module wrote during the run into reasons and advice, and reports whether
 * standard output could be written. ModuleErrorLines picks the error lines out of that text, and
 * AdviceFor searches such lines for known phrases. FlushOutput and OutputError share one stored
 * error number, so the reason is to be asked for after a flush has failed.
 */
#include "failure_report.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "host_system.h"
#include "module_files.h"

namespace kavri {
namespace tool {

namespace {

// The prefixes of the module's error lines: the Storage component's, as the
// tool's registry file names it, and the module's own.
const char* const kPrefixes[] = {"Error_Storage ", "Kavri[Error]:"};

int g_outputError = 0;

bool Says(const std::vector<std::string>& lines, const char* what) {
  for (const std::string& line : lines) {
    if (line.find(what) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> ModuleErrorLines() {
  std::vector<std::string> lines;
  const std::string& text = ModuleLines();
  // A last line without a newline ends at the end of the text; start then moves one past it, which
  // ends the loop.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    for (const char* prefix : kPrefixes) {
      const size_t at = line.find(prefix);
      if (at != std::string::npos) {
        // Whatever stands before the prefix is dropped with it, and a line with nothing but spaces
        // after it is left out.
        const size_t begin = line.find_first_not_of(' ', at + strlen(prefix));
        if (begin != std::string::npos) lines.push_back(line.substr(begin));
        break;
      }
    }
  }
  return lines;
}

// The first match wins, so the order counts: a line about the protection key that also speaks of
// denied permission gets the advice about the key.
std::string AdviceFor(const std::vector<std::string>& lines) {
  if (Says(lines, "protection key")) {
    return "kavri-storage check says what is wrong with your protection key";
  }
  // The first letter is left off so that both "Permission denied" and "permission denied" match.
  if (Says(lines, "ermission denied") || Says(lines, "ccess is denied") ||
      Says(lines, "ccess denied")) {
    const FileFacts config = LookAt(InstallationPath("Config"));
    return "run the tool as the installation's owner" +
           (config.exists ? " (" + config.owner + ")" : std::string()) +
           "; the module opens the account file for reading and writing, and writes "
           "Config's files as their owner";
  }
  if (Says(lines, "No space left") || Says(lines, "not enough space")) {
    return "free some space on the installation's disk, then try again";
  }
  if (Says(lines, "held by another pass") || Says(lines, "lock the installation")) {
    return "another program holds the installation (a host stopped in a debugger, or "
           "suspended?): let it go on or end it, then try again";
  }
  if (Says(lines, "Overflow") || Says(lines, "StringCheck")) {
    return "move the installation to a directory with a shorter path "
           "(kavri-storage check says how much room is left)";
  }
  return "";
}

bool FlushOutput() {
  // Cleared first, so that a stream that had failed earlier does not pick up an unrelated old
  // error; 0 then makes OutputError fall back to its general text.
  errno = 0;
  std::cout.flush();
  if (!std::cout.fail()) return true;
  g_outputError = errno;
  return false;
}

std::string OutputError() {
  return g_outputError != 0 ? strerror(g_outputError) : "the stream reported an error";
}

}  // namespace tool
}  // namespace kavri

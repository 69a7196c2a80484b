// Runs a program as a child process with the given standard input, and
// collects its exit code and what it wrote to standard output and error.
#ifndef KAVRI_TESTS_TOOL_RUN_PROGRAM_H_
#define KAVRI_TESTS_TOOL_RUN_PROGRAM_H_

#include <string>
#include <vector>

namespace kavri {
namespace test {

struct ProgramRun {
  int exitCode = -1;  // -1 when the program could not be started or did not exit
  std::string out;    // line ends as "\n": a Windows program's "\r\n" is turned back
  std::string err;
};

// The standard streams pass through files in `scratchDirectory`, so a
// program that writes much cannot block on a full pipe. Paths are UTF-8. The program runs in
// `workingDirectory`, or in the current one when that is empty.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input, const std::string& scratchDirectory,
                      const std::string& workingDirectory = "");

// The file name of the program `name` on this system (NAME, NAME.exe).
std::string ExecutableFileName(const std::string& name);

}  // namespace test
}  // namespace kavri

#endif  // KAVRI_TESTS_TOOL_RUN_PROGRAM_H_

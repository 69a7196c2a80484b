/*
 * Starts the child with posix_spawn, its three standard streams opened on files in the scratch
 * directory, waits for it to end and then reads the output files back. The input file must be
 * written before the spawn, since the child opens it for reading. The three file names are fixed,
 * so runs at the same time need scratch directories of their own.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "run_program.h"
#include "support/test_files.h"

extern char** environ;

namespace kavri {
namespace test {

std::string ExecutableFileName(const std::string& name) { return name; }

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input, const std::string& scratchDirectory,
                      const std::string& workingDirectory) {
  const std::string inPath = scratchDirectory + "/stdin";
  const std::string outPath = scratchDirectory + "/stdout";
  const std::string errPath = scratchDirectory + "/stderr";
  WriteFileBytes(inPath, input);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  if (!workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  }
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into `words`, which must stay unchanged until the spawn has returned.
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);

  ProgramRun run;
  pid_t child = 0;
  int started = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return run;
  int status = 0;
  // A child ended by a signal leaves exitCode at -1, but what it wrote is still read.
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = ReadFileBytes(outPath);
  run.err = ReadFileBytes(errPath);
  return run;
}

}  // namespace test
}  // namespace kavri

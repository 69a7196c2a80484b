#include <windows.h>

#include <string>

#include "run_program.h"
#include "support/test_files.h"
#include "tools/windows_command_line.h"

namespace kavri {
namespace test {

namespace {

std::string WithoutCarriageReturns(std::string text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result += text[i];
  }
  return result;
}

HANDLE OpenInherited(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return L"";
  int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), &wide[0], size);
  return wide;
}

}  // namespace

std::string ExecutableFileName(const std::string& name) { return name + ".exe"; }

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input, const std::string& scratchDirectory,
                      const std::string& workingDirectory) {
  const std::string inPath = scratchDirectory + "\\stdin";
  const std::string outPath = scratchDirectory + "\\stdout";
  const std::string errPath = scratchDirectory + "\\stderr";
  WriteFileBytes(inPath, input);

  // UTF-8 in, UTF-16 to the system: a path that the ANSI code page cannot
  // spell starts a program all the same.
  std::wstring wideProgram = Wide(program);
  std::wstring wideCommandLine = Wide(WindowsCommandLine(program, args));
  std::wstring wideDirectory = Wide(workingDirectory);

  // Under Wine a start now and then fails: at once, or in the loader, before
  // the program's own code runs (a system library's start-up fails, and the
  // process ends with STATUS_DLL_INIT_FAILED having written nothing). Such a
  // start is tried again, a little later; a program that never starts says
  // why. A program of ours that cannot start fails the same way every time.
  ProgramRun run;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) Sleep(200);
    run = ProgramRun();
    HANDLE in = OpenInherited(inPath, false);
    HANDLE out = OpenInherited(outPath, true);
    HANDLE err = OpenInherited(errPath, true);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    const bool started =
        CreateProcessW(wideProgram.c_str(), &wideCommandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                       workingDirectory.empty() ? nullptr : wideDirectory.c_str(), &startup,
                       &process) != FALSE;
    const DWORD startError = GetLastError();
    if (started) {
      WaitForSingleObject(process.hProcess, INFINITE);
      DWORD code = 0;
      if (GetExitCodeProcess(process.hProcess, &code)) run.exitCode = static_cast<int>(code);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    for (HANDLE handle : {in, out, err}) {
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    if (!started) {
      run.err = "the program did not start: error " + std::to_string(startError);
      continue;
    }
    run.out = WithoutCarriageReturns(ReadFileBytes(outPath));
    run.err = WithoutCarriageReturns(ReadFileBytes(errPath));
    const bool endedInTheLoader = run.exitCode == static_cast<int>(STATUS_DLL_INIT_FAILED) &&
                                  run.out.empty() && run.err.empty();
    if (!endedInTheLoader) break;
  }
  return run;
}

}  // namespace test
}  // namespace kavri

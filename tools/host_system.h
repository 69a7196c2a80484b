// What the tool needs from the operating system: where it runs from, loading
// the module, the module's diagnostic lines, and reading a secret from the
// terminal. host_system_posix.cc and host_system_win32.cc implement it.
#ifndef KAVRI_TOOLS_HOST_SYSTEM_H_
#define KAVRI_TOOLS_HOST_SYSTEM_H_

#include <cstddef>
#include <string>

namespace kavri {
namespace tool {

// The directory of the running tool, without a trailing separator: the
// installation the module works on.
std::string ToolDirectory();

// The file name the module has on this system (libkavri_storage.so,
// kavri_storage.dll).
const char* ModuleFileName();

char PathSeparator();

// `name` below `directory`, given with '/' between its parts.
std::string JoinPath(const std::string& directory, const std::string& name);

// The path made absolute against the current directory; as it is when that
// fails.
std::string AbsolutePath(const std::string& path);

bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);

// A library loaded by its file; unloaded by Close or at the end.
class LoadedLibrary {
 public:
  LoadedLibrary() = default;
  ~LoadedLibrary() { Close(); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // False, with the system's reason in *why, when the library cannot be
  // loaded.
  bool Open(const std::string& path, std::string* why);
  void* Find(const char* exportName) const;
  void Close();

 private:
  void* handle_ = nullptr;
};

// While alive, routes the module's diagnostic lines: to standard error when
// `show`, nowhere otherwise. On POSIX the module writes them to standard
// error itself, so hiding them means pointing it at the null device for the
// time: nothing else may be written to standard error meanwhile.
class DiagnosticRouting {
 public:
  explicit DiagnosticRouting(bool show);
  ~DiagnosticRouting();
  DiagnosticRouting(const DiagnosticRouting&) = delete;
  DiagnosticRouting& operator=(const DiagnosticRouting&) = delete;

 private:
  bool show_;
  // The saved standard error (POSIX) or the exception handler (Windows).
  long long platformState_ = -1;
};

// While alive, standard input does not echo what is typed, when it is a
// terminal (a console on Windows); otherwise it changes nothing.
class TerminalEchoOff {
 public:
  TerminalEchoOff();
  ~TerminalEchoOff();
  TerminalEchoOff(const TerminalEchoOff&) = delete;
  TerminalEchoOff& operator=(const TerminalEchoOff&) = delete;

  bool IsTerminal() const { return terminal_; }

 private:
  bool terminal_ = false;
  unsigned long savedMode_ = 0;
};

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_HOST_SYSTEM_H_

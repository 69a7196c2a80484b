#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "host_system.h"

namespace kavri {
namespace tool {

namespace {

struct termios g_savedTerminal;
struct sigaction g_savedInterrupt;
struct sigaction g_savedTermination;

// An interrupt while the echo is off would leave the terminal without it.
void RestoreTerminalAndStop(int signalNumber) {
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

std::string ToolDirectory() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string text(path, static_cast<size_t>(length));
  size_t slash = text.rfind('/');
  return slash == 0 ? "/" : text.substr(0, slash);
}

const char* ModuleFileName() { return "libkavri_storage.so"; }

char PathSeparator() { return '/'; }

std::string JoinPath(const std::string& directory, const std::string& name) {
  return directory + "/" + name;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char directory[4096];
  if (getcwd(directory, sizeof directory) == nullptr) return path;
  return std::string(directory) + "/" + path;
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool LoadedLibrary::Open(const std::string& path, std::string* why) {
  Close();
  // A name without a slash would be looked up in the library path instead.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* error = dlerror();
    *why = error != nullptr ? error : "unknown reason";
  }
  return handle_ != nullptr;
}

void* LoadedLibrary::Find(const char* exportName) const { return dlsym(handle_, exportName); }

void LoadedLibrary::Close() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

DiagnosticRouting::DiagnosticRouting(bool show) : show_(show) {
  if (show_) return;
  fflush(stderr);
  int nullDevice = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nullDevice < 0) return;
  platformState_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (platformState_ >= 0) dup2(nullDevice, STDERR_FILENO);
  close(nullDevice);
}

DiagnosticRouting::~DiagnosticRouting() {
  if (platformState_ < 0) return;
  dup2(static_cast<int>(platformState_), STDERR_FILENO);
  close(static_cast<int>(platformState_));
}

TerminalEchoOff::TerminalEchoOff() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) return;
  struct termios quiet = g_savedTerminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  struct sigaction restore = {};
  restore.sa_handler = RestoreTerminalAndStop;
  sigemptyset(&restore.sa_mask);
  sigaction(SIGINT, &restore, &g_savedInterrupt);
  sigaction(SIGTERM, &restore, &g_savedTermination);
  terminal_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  if (!terminal_) {
    sigaction(SIGINT, &g_savedInterrupt, nullptr);
    sigaction(SIGTERM, &g_savedTermination, nullptr);
  }
}

TerminalEchoOff::~TerminalEchoOff() {
  if (!terminal_) return;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
  sigaction(SIGINT, &g_savedInterrupt, nullptr);
  sigaction(SIGTERM, &g_savedTermination, nullptr);
}

}  // namespace tool
}  // namespace kavri

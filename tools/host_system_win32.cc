#include <windows.h>

#include <cstdio>

#include "host_system.h"

namespace kavri {
namespace tool {

namespace {

// Read by the exception handler; set while a DiagnosticRouting is alive.
volatile bool g_showDiagnostics = false;

// OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the text before it
// looks for a debugger. Handled here, the text goes nowhere else.
LONG CALLBACK CatchDebugText(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  if (record->ExceptionCode != DBG_PRINTEXCEPTION_C || record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // Parameter 0: the length with the terminator; parameter 1: the text.
  size_t length = static_cast<size_t>(record->ExceptionInformation[0]);
  const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
  if (g_showDiagnostics && text != nullptr && length > 1) {
    fwrite(text, 1, length - 1, stderr);
    fflush(stderr);
  }
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

std::string ToolDirectory() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    DWORD length = GetModuleFileNameA(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) return ".";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of("\\/"));
}

const char* ModuleFileName() { return "kavri_storage.dll"; }

char PathSeparator() { return '\\'; }

std::string JoinPath(const std::string& directory, const std::string& name) {
  std::string path = directory + "\\" + name;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string AbsolutePath(const std::string& path) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return length == 0 || length >= MAX_PATH ? path : std::string(full, length);
}

bool IsDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsRegularFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool LoadedLibrary::Open(const std::string& path, std::string* why) {
  Close();
  // A name without a directory would be looked up along the search path.
  std::string file = path.find_first_of("\\/:") == std::string::npos ? ".\\" + path : path;
  handle_ = LoadLibraryA(file.c_str());
  if (handle_ == nullptr) {
    DWORD error = GetLastError();
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == ' ' || text[length - 1] == '.')) {
      text[--length] = '\0';
    }
    *why = length > 0 ? text : "system error " + std::to_string(error);
  }
  return handle_ != nullptr;
}

void* LoadedLibrary::Find(const char* exportName) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), exportName));
}

void LoadedLibrary::Close() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

DiagnosticRouting::DiagnosticRouting(bool show) : show_(show) {
  g_showDiagnostics = show_;
  void* handler = AddVectoredExceptionHandler(1, CatchDebugText);
  platformState_ = static_cast<long long>(reinterpret_cast<intptr_t>(handler));
}

DiagnosticRouting::~DiagnosticRouting() {
  if (platformState_ > 0) {
    RemoveVectoredExceptionHandler(reinterpret_cast<void*>(static_cast<intptr_t>(platformState_)));
  }
  g_showDiagnostics = false;
}

TerminalEchoOff::TerminalEchoOff() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
  savedMode_ = mode;
  terminal_ = SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

TerminalEchoOff::~TerminalEchoOff() {
  if (terminal_) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(savedMode_));
}

}  // namespace tool
}  // namespace kavri

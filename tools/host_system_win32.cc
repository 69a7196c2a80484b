/*
 * Carries out the tool's work with Windows: paths, facts about files and their owners, whole-file
 * reads and replacements, child processes, console modes and the loading of a library. Functions
 * with a why parameter put their failure text there, built from the last system error, so that
 * error is read before any cleanup call can change it. Replacements are written to a second file,
 * flushed, then renamed over the target. DiagnosticCapture, the exception handler and ModuleLines
 * share two globals: the handler gathers debug text while a capture lives, and the text stays
 * readable afterwards. A NewFile goes through Create, then Write and Skip, then Finish; without
 * Finish its destructor deletes the file.
 */
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>

#include "host_system.h"
#include "module_files.h"
#include "platform/lock_wait.h"
#include "windows_command_line.h"

namespace kavri {
namespace tool {

namespace {

// Read by the exception handler; set while a DiagnosticCapture is alive.
volatile bool g_showDiagnostics = false;

// Grows for the life of the process: the end of a capture does not clear it, so a later capture
// adds to the same text.
std::string g_moduleLines;

// OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the text before it
// looks for a debugger. Handled here, the text goes nowhere else.
LONG CALLBACK CatchDebugText(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  // Vectored handlers see each exception of the process, so anything but debug text must be passed
  // on untouched. The parameter count is checked before the two parameters are read.
  if (record->ExceptionCode != DBG_PRINTEXCEPTION_C || record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // Parameter 0: the length with the terminator; parameter 1: the text.
  size_t length = static_cast<size_t>(record->ExceptionInformation[0]);
  const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
  if (text != nullptr && length > 1) {
    // The terminator is left out: for "hello" the length is 6 and 5 characters are appended. The
    // text is kept whether or not it is also shown.
    g_moduleLines.append(text, length - 1);
    if (g_showDiagnostics) {
      fwrite(text, 1, length - 1, stderr);
      fflush(stderr);
    }
  }
  // The exception counts as dealt with, so the code that raised it goes on after the raise and no
  // later handler sees it.
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Turns a system error number into text that can stand inside a longer message. Numbers the system
// has no text for become, for example, "system error 12345".
std::string ErrorText(DWORD error) {
  char text[512] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, text, sizeof text, nullptr);
  // System messages end in a full stop and a line break: "Access is denied.\r\n" loses its last
  // three characters here. The length test comes first, so a text of such characters alone stops
  // at empty.
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == ' ' || text[length - 1] == '.')) {
    text[--length] = '\0';
  }
  return length > 0 ? text : "system error " + std::to_string(error);
}

// Must be called straight after the failed call, since a further system call may replace the
// thread's last error.
std::string Reason() { return ErrorText(GetLastError()); }

// The owner of a file or directory, as a security identifier.
struct Owner {
  // Allocated by the system in ReadOwner and released by the destructor. A copy of this struct
  // would release it twice, so it is passed by pointer.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Points into descriptor and is not freed by itself; it must not be used once the Owner is gone.
  PSID sid = nullptr;
  ~Owner() {
    if (descriptor != nullptr) LocalFree(descriptor);
  }
};

// The call returns its error code itself instead of setting the last error, hence the comparison
// with ERROR_SUCCESS. A descriptor that names no owner counts as a failure too.
bool ReadOwner(const std::string& path, Owner* owner) {
  return GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                               &owner->sid, nullptr, nullptr, nullptr,
                               &owner->descriptor) == ERROR_SUCCESS &&
         owner->sid != nullptr;
}

// Gives "BUILTIN\\Administrators" for domain "BUILTIN" and name "Administrators", the name alone
// when there is no domain, and "?" when the identifier cannot be resolved to an account.
std::string AccountName(PSID sid) {
  char name[256];
  char domain[256];
  DWORD nameSize = sizeof name;
  DWORD domainSize = sizeof domain;
  SID_NAME_USE use;
  if (!LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) return "?";
  return domainSize > 0 && domain[0] != '\0' ? std::string(domain) + "\\" + name : name;
}

// The user of the tool's process, or one of the groups in its token: files
// made by an administrator belong to the Administrators group.
bool IsCurrentUser(PSID sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  // The system writes a TOKEN_USER followed by the identifier it points to, so the buffer has to
  // be larger than the struct.
  unsigned char buffer[512];
  DWORD size = 0;
  bool same = false;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
    same = EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, sid) != FALSE;
  }
  CloseHandle(token);
  BOOL member = FALSE;
  // Asked only when the user's own identifier did not match. A null token means the caller's
  // current identity, and only groups enabled in it count: an administrator running without
  // elevation is not taken for a member of Administrators.
  if (!same && CheckTokenMembership(nullptr, sid, &member)) same = member != FALSE;
  return same;
}

}  // namespace

// Returns the full path of the running program, or an empty string when the system does not give
// it.
std::string ToolPath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    DWORD length = GetModuleFileNameA(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) return "";
    // A result that did not fit is cut and its length equals the buffer's size, so only a smaller
    // length proves the path complete. Otherwise the buffer doubles, from 260 to 520 and so on,
    // and the call is repeated.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string ToolDirectory() {
  std::string path = ToolPath();
  // "C:\\kavri\\tool.exe" gives "C:\\kavri", without the trailing separator, which JoinPath adds
  // itself. With no path known, the current directory stands in.
  return path.empty() ? "." : path.substr(0, path.find_last_of("\\/"));
}

const char* ModuleFileName() { return "kavri_storage.dll"; }

const char* ToolFileName() { return "kavri-storage.exe"; }

std::string JoinPath(const std::string& directory, const std::string& name) {
  std::string path = directory + "\\" + name;
  // Slashes in both parts are turned, so "C:/data" and "a/b" give "C:\\data\\a\\b".
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string AbsolutePath(const std::string& path) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  // When the buffer is too small the call returns the size it needs, which is not the length of a
  // usable text. The path then goes back as it came, as it does on failure.
  return length == 0 || length >= MAX_PATH ? path : std::string(full, length);
}

// An empty result means that nothing exists at the path. Otherwise it is made absolute and loses
// its trailing separators, but not below three characters: "C:\\data\\" becomes "C:\\data" while
// "C:\\" keeps the separator that makes it a root. Links are not followed and the case of letters
// is not changed.
std::string CanonicalPath(const std::string& path) {
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return "";
  std::string full = AbsolutePath(path);
  while (full.size() > 3 && (full.back() == '\\' || full.back() == '/')) full.pop_back();
  return full;
}

bool IsDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so without the first
  // test a missing path would pass for a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsRegularFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// GetModuleFileNameA names the link a program was started through: the
// module and the tool work on the link's directory, and there is nothing
// to tell.
std::string LinkStartedThrough(const char*) { return ""; }

// Gathers what can be learned without opening the file. A missing path returns the defaults of
// FileFacts, so exists has to be looked at before the other fields.
FileFacts LookAt(const std::string& path) {
  FileFacts facts;
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return facts;
  facts.exists = true;
  facts.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Reparse points include junctions as well as symbolic links. The attributes are those of the
  // link itself, not of its target.
  facts.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301. The cast before the
    // shift keeps the high half from being lost.
    facts.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  Owner owner;
  if (ReadOwner(path, &owner)) {
    facts.owner = AccountName(owner.sid);
    facts.ownedByUser = IsCurrentUser(owner.sid);
  } else {
    // With the owner unreadable, ownedByUser keeps its default and only the name is marked
    // unknown.
    facts.owner = "?";
  }
  return facts;
}

std::string ModeText(int) { return ""; }

std::string CurrentUserName() {
  char name[256];
  DWORD size = sizeof name;
  return GetUserNameA(name, &size) ? name : "?";
}

// Returns bare names, without the directory, in the order the file system yields them. A directory
// that cannot be searched gives an empty list, just as one without entries does.
std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(JoinPath(path, "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

// After a failed open the caller's bytes are untouched; after a failed read they hold what was
// read up to then.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* why) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = "cannot open " + path + ": " + Reason();
    return false;
  }
  bytes->clear();
  char block[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, block, sizeof block, &got, nullptr)) {
      *why = "cannot read " + path + ": " + Reason();
      CloseHandle(file);
      return false;
    }
    // A successful read of zero bytes is how the end of a file shows; a short read before it only
    // means another round.
    if (got == 0) break;
    bytes->append(block, got);
  }
  CloseHandle(file);
  return true;
}

// Writes the bytes to a second file and renames it over path, so a failure before the rename
// leaves the old content in place. The flush comes before the rename, lest the new name stand for
// data not yet on the disk.
bool ReplaceFileDurably(const std::string& path, const std::string& bytes, std::string* why) {
  const std::string temporary = ReplacementPath(path);
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = "cannot create " + temporary + ": " + Reason();
    return false;
  }
  DWORD written = 0;
  // Empty content skips the write and leaves a file of length zero. A write that took fewer bytes
  // than asked counts as failed.
  bool done = (bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                                           &written, nullptr) &&
                                 written == bytes.size())) &&
              FlushFileBuffers(file);
  // Taken before CloseHandle, which could replace the error. On success the text is not used.
  std::string failure = Reason();
  // CloseHandle stands on the left so that it runs even when the write failed. The file was opened
  // without sharing, so it has to be closed before it can be renamed or deleted.
  done = CloseHandle(file) && done;
  // A pass of the module's that has the file open keeps it from being
  // replaced for a moment.
  for (platform::LockWait wait; done;) {
    if (MoveFileExA(temporary.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    // Saved at once, because the wait may make system calls that change the last error.
    DWORD error = GetLastError();
    // Only the two errors that an open target causes are worth another try, and only until the
    // wait gives up. Any other error ends the loop at once.
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || !wait.Next()) {
      failure = ErrorText(error);
      break;
    }
  }
  *why = "cannot write " + path + ": " + failure;
  DeleteFileA(temporary.c_str());
  return false;
}

bool RemoveFile(const std::string& path, std::string* why) {
  // A file that is already gone is as good as removed. A missing directory gives a different error
  // and is reported.
  if (DeleteFileA(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
  *why = "cannot remove " + path + ": " + Reason();
  return false;
}

std::string ModuleVersion(const std::string& modulePath) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(modulePath.c_str(), &ignored);
  if (size == 0) return "";
  // Owns the whole version resource; info will point into it, so it must outlive the reads below.
  std::string block(size, '\0');
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!GetFileVersionInfoA(modulePath.c_str(), 0, size, &block[0]) ||
      !VerQueryValueA(&block[0], "\\", reinterpret_cast<void**>(&info), &length) ||
      info == nullptr || length < sizeof *info) {
    return "";
  }
  // The product version is four 16-bit numbers packed in pairs: 0x00020005 and 0x00010000 give
  // "2.5.1". The fourth number is left out.
  return std::to_string(HIWORD(info->dwProductVersionMS)) + "." +
         std::to_string(LOWORD(info->dwProductVersionMS)) + "." +
         std::to_string(HIWORD(info->dwProductVersionLS));
}

// Runs the program to its end and returns its exit code, or -1 when it could not be started. The
// child shares the tool's inheritable handles, environment and current directory.
int RunProgram(const std::string& program, const std::vector<std::string>& args) {
  // Kept in a string of its own because CreateProcess takes a writable buffer for the command
  // line.
  std::string commandLine = WindowsCommandLine(program, args);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // Writes out the tool's buffered output first, or it could appear after the child's.
  fflush(nullptr);
  if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return -1;
  }
  // The exit code is final only once the process has ended, so the wait must come before it is
  // asked for.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

int64_t CurrentUnixTime() { return static_cast<int64_t>(_time64(nullptr)); }

bool CalendarTime(int64_t seconds, bool local, std::tm* calendar) {
  const __time64_t time = static_cast<__time64_t>(seconds);
  // These runtime functions take the result first and the time second, and return 0 on success.
  // False means the time could not be converted.
  return (local ? _localtime64_s(calendar, &time) : _gmtime64_s(calendar, &time)) == 0;
}

// Returns an empty string when there is nothing to report, which includes a path that could not be
// read in full. It asks for the wide path because in the ANSI one the characters in question would
// already have been replaced.
std::string InstallationPathProblem() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return "";
  path.resize(length);
  BOOL unspelled = FALSE;
  // A trial conversion without output: only the flag matters, which is set when some character had
  // to be replaced. WC_NO_BEST_FIT_CHARS stops the system from quietly choosing a similar letter,
  // which would not set the flag.
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), static_cast<int>(length),
                          nullptr, 0, nullptr, &unspelled) == 0 ||
      !unspelled) {
    return "";
  }
  // One UTF-16 unit needs at most three bytes in UTF-8, so four for each is always enough.
  std::string shown(static_cast<size_t>(length) * 4, '\0');
  int size = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), static_cast<int>(length), &shown[0],
                                 static_cast<int>(shown.size()), nullptr, nullptr);
  shown.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return "the installation's path " + shown.substr(0, shown.find_last_of('\\')) +
         " holds characters that this system's ANSI code page (" + std::to_string(GetACP()) +
         ") cannot spell, and the module takes paths in that code page only: move the "
         "installation to a path of such characters";
}

// An empty string means no objection. A missing program is sorted out first, since owner and
// ownedByUser are filled only for a path that exists. Ownership by a group enabled for the user
// passes too, as IsCurrentUser accepts it.
std::string WhyNotTrusted(const std::string& program) {
  const FileFacts facts = LookAt(program);
  if (!facts.exists || facts.directory || facts.link) return program + " is not a regular file";
  if (!facts.ownedByUser) return program + " belongs to " + facts.owner + ", not to you";
  return "";
}

bool InputIsTerminal() {
  DWORD mode = 0;
  // The call succeeds only for a console, so input from a file or a pipe gives false. The two
  // functions for the output streams rest on the same test.
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool LoadedLibrary::Open(const std::string& path, std::string* why) {
  // An object may be opened again: the library it held is released first, and pointers found in
  // that one become invalid.
  Close();
  // A name without a directory would be looked up along the search path.
  std::string file = path.find_first_of("\\/:") == std::string::npos ? ".\\" + path : path;
  handle_ = LoadLibraryA(file.c_str());
  if (handle_ == nullptr) *why = Reason();
  return handle_ != nullptr;
}

void* LoadedLibrary::Find(const char* exportName) const {
  // Null when the library has no such export. The pointer is good only until Close.
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), exportName));
}

void LoadedLibrary::Close() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
  // Cleared so that a second Close does not release the library twice.
  handle_ = nullptr;
}

DiagnosticCapture::DiagnosticCapture(bool show) : show_(show) {
  // Set before the handler is added, so the very first text caught is already shown or held back
  // as asked. The 1 below puts the handler ahead of those registered earlier.
  g_showDiagnostics = show_;
  exceptionHandler_ = AddVectoredExceptionHandler(1, CatchDebugText);
}

DiagnosticCapture::~DiagnosticCapture() {
  // Removed before the flag is reset, so that no text arrives in between and goes unshown.
  if (exceptionHandler_ != nullptr) RemoveVectoredExceptionHandler(exceptionHandler_);
  // Goes back to false and not to an earlier value: captures are meant to live one at a time, not
  // nested.
  g_showDiagnostics = false;
}

const std::string& ModuleLines() { return g_moduleLines; }

ToolRegistryFile::ToolRegistryFile() {
  char directory[MAX_PATH];
  char path[MAX_PATH];
  DWORD length = GetTempPathA(MAX_PATH, directory);
  // With 0 as its number, GetTempFileNameA picks an unused name and creates an empty file under
  // it.
  if (length == 0 || length >= MAX_PATH || GetTempFileNameA(directory, "kvr", 0, path) == 0) {
    return;
  }
  // GetTempFileNameA made the file: it goes at the end whatever happens.
  made_ = path;
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  // The terminator of the text does not belong in the file.
  const DWORD size = sizeof kToolRegistryText - 1;
  const bool done = WriteFile(file, kToolRegistryText, size, &written, nullptr) && written == size;
  // path_ is set only after the whole text is written and the file closed; an empty path_
  // therefore tells of failure, while made_ still sees to the deletion.
  if (CloseHandle(file) && done) path_ = path;
}

ToolRegistryFile::~ToolRegistryFile() {
  if (!made_.empty()) DeleteFileA(made_.c_str());
}

TerminalEchoOff::TerminalEchoOff() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // Input that is not a console has no echo to turn off; terminal_ then keeps its default and the
  // destructor has nothing to restore.
  if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
  savedMode_ = mode;
  // Clears the echo bit alone, so a mode of 7 becomes 3 and line editing goes on working.
  // terminal_ records that the change took hold.
  terminal_ = SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

TerminalEchoOff::~TerminalEchoOff() {
  if (terminal_) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(savedMode_));
}

// Like ReplaceFileDurably, but the second file carries its restricted access from the moment it is
// created, so the bytes are never in a file with the directory's wider rights. The rename is tried
// once, without waiting.
bool WritePrivateFileDurably(const std::string& path, const std::string& bytes, std::string* why) {
  std::string user;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    unsigned char buffer[512];
    DWORD size = 0;
    char* sid = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
      // The textual form of the user's identifier, copied because the system's own string has to
      // be given back with LocalFree.
      user = sid;
      LocalFree(sid);
    }
    CloseHandle(token);
  }
  // Full access for the user, and no entry inherited from the directory.
  const std::string access = "D:P(A;;FA;;;" + user + ")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // With no user known, the access text would name nobody, so the write is refused before any file
  // is made.
  if (user.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorA(
                          access.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    *why = "cannot make " + path + " private to " + CurrentUserName() + ": " + Reason();
    return false;
  }
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
  // A name no one else may have made for us: what stands there already is
  // never opened.
  std::string temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
    // For path "key" and process 1234 the names tried are "key.kavri-new-1234-0", then
    // "key.kavri-new-1234-1", up to 99. It lies beside the target, so the rename stays within one
    // directory.
    temporary = path + ".kavri-new-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(attempt);
    file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only a taken name is worth the next number; any other error would meet each of them alike.
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  // Read before LocalFree, which may change the last error. The descriptor is needed until the
  // last CreateFileA is done.
  const std::string creation = Reason();
  LocalFree(descriptor);
  if (file == INVALID_HANDLE_VALUE) {
    *why = "cannot create a new file beside " + path + ": " + creation;
    return false;
  }
  DWORD written = 0;
  bool done = (bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                                           &written, nullptr) &&
                                 written == bytes.size())) &&
              FlushFileBuffers(file);
  std::string failure = Reason();
  done = CloseHandle(file) && done;
  // A renamed file keeps its own access list, so path ends up with the private one and not that of
  // the file it replaces.
  if (done && MoveFileExA(temporary.c_str(), path.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  *why = "cannot write " + path + ": " + (done ? Reason() : failure);
  DeleteFileA(temporary.c_str());
  return false;
}

ReadOnlyFile::~ReadOnlyFile() {
  // -1 marks an object without an open file, the same value as INVALID_HANDLE_VALUE.
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

ReadOnlyFile::Opened ReadOnlyFile::Open(const std::string& path, std::string* why) {
  path_ = path;
  // Shared with every other reader and writer: the tool keeps no one out
  // for longer than its read.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Saved because IsDirectory makes a system call of its own before the error is put into words.
    const DWORD error = GetLastError();
    // A missing file is an answer of its own and leaves why unset.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Opened::kMissing;
    // CreateFileA without backup semantics fails on a directory with an ordinary access error, so
    // the directory has to be recognised after the failure.
    if (IsDirectory(path)) {
      *why = path + " is not a regular file, which the module refuses";
      return Opened::kRefused;
    }
    *why = "cannot open " + path + ": " + ErrorText(error);
    return Opened::kFailed;
  }
  LARGE_INTEGER size;
  // Devices such as NUL and pipes can be opened by name like files; this sorts them out before
  // their size is asked for.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    *why = path + " is not a regular file, which the module refuses";
    CloseHandle(file);
    return Opened::kRefused;
  }
  if (!GetFileSizeEx(file, &size)) {
    *why = "cannot look at " + path + ": " + Reason();
    CloseHandle(file);
    return Opened::kFailed;
  }
  // Stored only when every check has passed; the returns above close the handle themselves.
  handle_ = reinterpret_cast<intptr_t>(file);
  length_ = static_cast<uint64_t>(size.QuadPart);
  return Opened::kOpen;
}

// May deliver fewer bytes than asked for. True with *got at 0 means the end of the file.
bool ReadOnlyFile::Read(void* buffer, size_t size, size_t* got, std::string* why) {
  DWORD read = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, static_cast<DWORD>(size), &read,
                nullptr)) {
    *why = "cannot read " + path_ + ": " + Reason();
    return false;
  }
  *got = read;
  return true;
}

NewFile::~NewFile() {
  // An open handle here means Finish was not reached, so the partial file is deleted. It is closed
  // first, because it was opened without sharing and could not be deleted while open.
  if (handle_ == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  DeleteFileA(path_.c_str());
}

// The new file is the user's, with the rights its directory gives: on
// Windows a replacement of a file does not take the old one's either.
NewFile::Created NewFile::Create(const std::string& path, const std::string&, std::string* why) {
  path_ = path;
  // CREATE_NEW fails on an existing file instead of emptying it. handle_ then stays at -1, so the
  // destructor does not delete a file that belongs to someone else.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) {
      return Created::kTaken;
    }
    *why = "cannot create " + path + ": " + Reason();
    return Created::kFailed;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  return Created::kCreated;
}

bool NewFile::Write(const void* bytes, size_t size, std::string* why) {
  DWORD written = 0;
  if (WriteFile(reinterpret_cast<HANDLE>(handle_), bytes, static_cast<DWORD>(size), &written,
                nullptr) &&
      written == size) {
    return true;
  }
  *why = "cannot write " + path_ + ": " + Reason();
  return false;
}

// Moves the write position without writing: after 10 bytes, a skip of 4096 puts the next write at
// 4106, while the file is still 10 bytes long.
bool NewFile::Skip(uint64_t size, std::string* why) {
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(size);
  if (SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), distance, nullptr, FILE_CURRENT)) {
    return true;
  }
  *why = "cannot write " + path_ + ": " + Reason();
  return false;
}

// Ends the writing and makes the file permanent. The handle is closed whatever the result, so no
// Write or Skip may follow.
bool NewFile::Finish(std::string* why) {
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  // A skip at the end leaves the file shorter until its end is set; the
  // bytes skipped read as zeros.
  bool done = SetEndOfFile(file) && FlushFileBuffers(file);
  std::string failure = Reason();
  done = CloseHandle(file) && done;
  // Tells the destructor to leave the file alone; a failed one is deleted below instead.
  handle_ = -1;
  if (done) return true;
  *why = "cannot write " + path_ + ": " + failure;
  DeleteFileA(path_.c_str());
  return false;
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace tool
}  // namespace kavri

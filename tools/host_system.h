// What the tool needs from the operating system: where it runs from, loading
// the module, the module's diagnostic lines, reading a secret from the
// terminal, who owns the installation's files, and durable file replacement
// for the rewrites of repair and import.
// host_system_posix.cc and host_system_win32.cc implement it.
#ifndef KAVRI_TOOLS_HOST_SYSTEM_H_
#define KAVRI_TOOLS_HOST_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace kavri {
namespace tool {

// The running tool's own file, with links resolved as the system resolves
// them for the module: the module works on this file's directory.
std::string ToolPath();

// The directory of the running tool, without a trailing separator: the
// installation the module works on.
std::string ToolDirectory();

// The file names the module and the tool have on this system.
const char* ModuleFileName();
const char* ToolFileName();

// `name` below `directory`, given with '/' between its parts.
std::string JoinPath(const std::string& directory, const std::string& name);

// The path made absolute against the current directory; as it is when that
// fails.
std::string AbsolutePath(const std::string& path);

// The path absolute, with every link resolved; "" when it does not exist.
std::string CanonicalPath(const std::string& path);

bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);

// The link through which the user started the tool (argv[0], or the file
// the search path gave for it) when it is a symbolic link; "" otherwise.
std::string LinkStartedThrough(const char* argv0);

// What the tool tells about a file or directory. A final symbolic link is
// looked at itself, not followed.
struct FileFacts {
  bool exists = false;
  bool directory = false;
  bool link = false;
  std::string owner;         // the owner's name, or its number when it has none
  bool ownedByUser = false;  // by the user the tool runs as (or a group of theirs)
  int mode = -1;             // the permission bits on POSIX; -1 on Windows
  uint64_t size = 0;
};
FileFacts LookAt(const std::string& path);

// The mode as the system's tools write it: "0600"; "" for -1.
std::string ModeText(int mode);

// The name of the user the tool runs as.
std::string CurrentUserName();

// The names in a directory, without "." and ".."; empty when it cannot be
// read.
std::vector<std::string> ListDirectory(const std::string& path);

// The whole file; false, with the reason in *why, when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* why);

// Replaces the file whole, as the module's writers do: the bytes go to the
// replacement file beside it (ReplacementPath), which is flushed to disk and renamed over the
// file (the directory flushed too on POSIX). The new file keeps the old
// one's mode (and owner, where the tool may set it), or is private to the
// user when there was none. False, with the reason, when it failed; the file
// then has its old contents.
bool ReplaceFileDurably(const std::string& path, const std::string& bytes, std::string* why);

bool RemoveFile(const std::string& path, std::string* why);

// The version in the module's file ("0.1.0"): the version resource on
// Windows; "" on Linux, whose library does not carry it.
std::string ModuleVersion(const std::string& modulePath);

// Runs the program with the arguments, its standard streams the tool's, and
// gives its exit code (on POSIX the program takes the tool's place and this
// returns only when it could not be started: -1).
int RunProgram(const std::string& program, const std::vector<std::string>& args);

// Whether standard input is a terminal (a console on Windows).
bool InputIsTerminal();

// Seconds since 1970-01-01 UTC, 64 bits wide whatever the runtime's time_t
// (32 bits in a 32-bit Windows program, where it would end in 2038).
int64_t CurrentUnixTime();

// The calendar time of `seconds` since 1970 UTC, local or in UTC; false when
// the system cannot tell it.
bool CalendarTime(int64_t seconds, bool local, std::tm* calendar);

// Why the path of the installation the tool works on cannot serve the
// module, or "": on Windows the module takes paths in the ANSI code page, and
// a path holding a character that the code page cannot spell reaches the
// module as another path.
std::string InstallationPathProblem();

// Why starting the program (the kavri-storage of another installation)
// would not be safe, or "": it must be a regular file that no one but you or
// root could have written, in a directory likewise (as root: no one but
// root).
std::string WhyNotTrusted(const std::string& program);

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

// While alive, catches the module's diagnostic lines: they are kept (see
// ModuleLines) and, when `show`, written to standard error as well. On POSIX
// the module writes them to standard error itself, so standard error points
// at a file of the tool's meanwhile: nothing else may be written to it.
class DiagnosticCapture {
 public:
  explicit DiagnosticCapture(bool show);
  ~DiagnosticCapture();
  DiagnosticCapture(const DiagnosticCapture&) = delete;
  DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

 private:
  bool show_;
#ifdef _WIN32
  // The exception handler that catches the lines: an address, which in a
  // 32-bit process may lie above 2 GiB.
  void* exceptionHandler_ = nullptr;
#else
  // Standard error as it was, and the file that catches the lines.
  int savedStandardError_ = -1;
  int lines_ = -1;
#endif
};

// Every line the module wrote while a DiagnosticCapture was alive, in order.
const std::string& ModuleLines();

// A registry file of the tool's own, alive while the object is, that turns
// on the Storage component's error lines, so that the tool can give the
// module's reason for a failure (its path is for SetDLLRegistry; empty when
// it could not be made).
class ToolRegistryFile {
 public:
  ToolRegistryFile();
  ~ToolRegistryFile();
  ToolRegistryFile(const ToolRegistryFile&) = delete;
  ToolRegistryFile& operator=(const ToolRegistryFile&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
#ifdef _WIN32
  std::string made_;  // the temporary file, removed at the end
#else
  int descriptor_ = -1;  // the file, unnamed, reached through /proc
#endif
};

// The settings of that file.
constexpr char kToolRegistryText[] = "[4]\r\nOutputDebugString=V\r\nLogPrefix=Storage\r\n";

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

// Writes the bytes to `path` as a new file of the user's own: created beside
// it under a name of its own (never opened through a link, never taken from
// what stood there), private to the user (mode 0600 on POSIX; on Windows
// readable by the user alone), flushed to disk and renamed into the place of
// whatever stood at `path` (a link is replaced, not followed), the directory
// flushed too on POSIX. Unlike ReplaceFileDurably, nothing of an existing
// file is kept. False, with the reason, when it failed: `path` is then as
// it was, or (the reason says so) written but its directory not flushed.
bool WritePrivateFileDurably(const std::string& path, const std::string& bytes, std::string* why);

// A data file of the installation opened for reading only, as the module
// takes its data files: never through a symbolic link (on POSIX), only a
// regular file, never waiting on a FIFO. It takes no lock. On Windows any
// open handle keeps the module's exclusive open out while it lives,
// whatever it shares, so a pass of the module's waits for the read to end,
// as it waits for another pass.
class ReadOnlyFile {
 public:
  enum class Opened {
    kOpen,
    kMissing,  // nothing stands at the path
    kRefused,  // a symbolic link, a FIFO, a directory: what the module refuses
    kFailed,   // anything else, such as no permission
  };

  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // The reason, when it is not open, in *why.
  Opened Open(const std::string& path, std::string* why);
  // The length when it was opened.
  uint64_t Length() const { return length_; }
  // The next bytes, up to `size`: *got is 0 only at the end of the file.
  // False, with the reason, on an error, which is never taken for the end.
  bool Read(void* buffer, size_t size, size_t* got, std::string* why);

 private:
  intptr_t handle_ = -1;
  uint64_t length_ = 0;
  std::string path_;
};

// A file the tool makes, created only where nothing of its name stands (an
// existing file is never overwritten, a link never followed), written front
// to back, and made durable by Finish. One destroyed unfinished is removed.
class NewFile {
 public:
  enum class Created {
    kCreated,
    kTaken,  // something of that name is there already
    kFailed,
  };

  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // On POSIX the new file gets the mode of `likeFile` (and its owner, where
  // the tool may set it), as a replacement of it would.
  Created Create(const std::string& path, const std::string& likeFile, std::string* why);
  bool Write(const void* bytes, size_t size, std::string* why);
  // Passes over `size` bytes, which read as zeros: where the system can, a
  // hole that takes no room on the disk.
  bool Skip(uint64_t size, std::string* why);
  // Ends the file where the writes and skips end, flushes it and its
  // directory entry to the disk, and closes it.
  bool Finish(std::string* why);

 private:
  intptr_t handle_ = -1;
  std::string path_;
};

// Whether standard error is a terminal (a console on Windows): the only
// place where the tool shows how far long work has come.
bool StandardErrorIsTerminal();
// Whether standard output is one: results printed as they are read show
// how far the work has come themselves.
bool StandardOutputIsTerminal();

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_HOST_SYSTEM_H_

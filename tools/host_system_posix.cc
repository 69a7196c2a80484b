/*
 * Implements the tool's system services with Linux and POSIX calls, reporting failures as text
 * made from errno. Durable writes share one order: the bytes are flushed first, then the name is
 * put in place where a rename is used, then the directory is flushed. Captured diagnostic lines go
 * from an in-memory file into one process-wide string when a capture ends. The terminal settings
 * and the previous signal handlers are process-wide too, because a signal handler can reach no
 * object. The classes own raw descriptors, and -1 marks one that is not held.
 */
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host_system.h"
#include "module_files.h"
#include "platform/posix/file_io.h"

namespace kavri {
namespace tool {

namespace {

// Filled before the signal handlers are installed, since RestoreTerminalAndStop reads it. There is
// one copy for the process, so two TerminalEchoOff objects must not overlap: the second would save
// the already silent settings.
struct termios g_savedTerminal;

// Grows when a DiagnosticCapture is destroyed, so the lines of a capture still alive are not in it
// yet.
std::string g_moduleLines;
struct sigaction g_savedInterrupt;
struct sigaction g_savedTermination;

// An interrupt while the echo is off would leave the terminal without it.
void RestoreTerminalAndStop(int signalNumber) {
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
  // With the default action back, the raised signal ends the process as if it had never been
  // caught, so the parent sees death by that signal. It is blocked while its own handler runs and
  // is delivered when the handler returns.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// Must be called before anything else can change errno, so callers take the text ahead of their
// cleanup.
std::string Reason() { return strerror(errno); }

// Works on the text alone: "/a/b" gives "/a", "/b" gives "/", and "b" gives ".".
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Flushing a file does not by itself make its name durable. A new or renamed entry can be lost in
// a crash until the directory holding it is flushed as well.
bool SyncDirectory(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

// write may take fewer bytes than asked, so the loop goes on from `done`: if 4096 of 10000 bytes
// are taken, the next call offers the remaining 5904. An interrupted call is repeated, and empty
// input succeeds without a write.
bool WriteAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t part = write(fd, bytes.data() + done, bytes.size() - done);
    if (part < 0 && errno == EINTR) continue;
    if (part <= 0) return false;
    done += static_cast<size_t>(part);
  }
  return true;
}

}  // namespace

std::string ToolPath() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  // readlink adds no terminating zero, so the string is built from the returned length.
  return std::string(path, static_cast<size_t>(length));
}

std::string ToolDirectory() {
  std::string path = ToolPath();
  return path.empty() ? "." : DirectoryOf(path);
}

const char* ModuleFileName() { return "libkavri_storage.so"; }

const char* ToolFileName() { return "kavri-storage"; }

std::string JoinPath(const std::string& directory, const std::string& name) {
  return directory + "/" + name;
}

// Only puts the current directory in front: "..", "." and links stay in the result, and the file
// need not exist. CanonicalPath resolves them.
std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char directory[4096];
  if (getcwd(directory, sizeof directory) == nullptr) return path;
  return std::string(directory) + "/" + path;
}

std::string CanonicalPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string LinkStartedThrough(const char* argv0) {
  std::string started = argv0 != nullptr ? argv0 : "";
  // A name without a slash was looked up in PATH, so the search is repeated here. A name with one
  // is already a path and is used as it stands.
  if (started.find('/') == std::string::npos) {
    // Found along the search path, as the shell found it.
    const char* search = getenv("PATH");
    std::string found;
    for (std::string rest = search != nullptr ? search : ""; found.empty() && !rest.empty();) {
      // Takes one entry off the front each round. "/usr/bin::/opt" gives "/usr/bin", then an empty
      // entry, which stands for the current directory, then "/opt". The first executable match
      // ends the loop.
      size_t colon = rest.find(':');
      std::string directory = rest.substr(0, colon);
      rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
      std::string candidate = (directory.empty() ? "." : directory) + "/" + started;
      if (access(candidate.c_str(), X_OK) == 0) found = candidate;
    }
    started = found;
  }
  struct stat status;
  if (started.empty() || lstat(started.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
    return "";
  }
  return started;
}

FileFacts LookAt(const std::string& path) {
  FileFacts facts;
  struct stat status;
  // When the lookup fails the defaults go back unchanged: exists is false and mode is -1, which
  // ModeText turns into "".
  if (lstat(path.c_str(), &status) != 0) return facts;
  facts.exists = true;
  facts.directory = S_ISDIR(status.st_mode);
  facts.link = S_ISLNK(status.st_mode);
  // The mask drops the file type but keeps the set-user, set-group and sticky bits along with the
  // nine permission bits.
  facts.mode = static_cast<int>(status.st_mode & 07777);
  facts.size = static_cast<uint64_t>(status.st_size);
  facts.ownedByUser = status.st_uid == geteuid();
  const passwd* owner = getpwuid(status.st_uid);
  facts.owner = owner != nullptr ? owner->pw_name : std::to_string(status.st_uid);
  return facts;
}

std::string ModeText(int mode) {
  if (mode < 0) return "";
  char text[16];
  // Pads to four octal digits: 0600 gives "0600" and 01777 gives "1777". The mask keeps the text
  // within four digits, well inside the buffer.
  snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string CurrentUserName() {
  const passwd* user = getpwuid(geteuid());
  return user != nullptr ? user->pw_name : std::to_string(geteuid());
}

// The names come in whatever order the file system gives them, so a caller that needs an order
// must sort.
std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) return names;
  while (const dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  return names;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* why) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link; links among
  // the parent directories are still followed.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *why = "cannot open " + path + ": " + Reason();
    return false;
  }
  // Earlier contents are dropped only once the file is open. After a read error *bytes holds the
  // part read so far, so it must not be used when the result is false.
  bytes->clear();
  char block[65536];
  for (;;) {
    ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *why = "cannot read " + path + ": " + Reason();
      close(fd);
      return false;
    }
    if (got == 0) break;
    bytes->append(block, static_cast<size_t>(got));
  }
  close(fd);
  return true;
}

bool ReplaceFileDurably(const std::string& path, const std::string& bytes, std::string* why) {
  const std::string temporary = ReplacementPath(path);
  struct stat old;
  // Taken before the replacement, while the old file can still be looked at. It decides below
  // whether an old status is handed on or nullptr, for a path where there was none.
  const bool hadFile = stat(path.c_str(), &old) == 0;
  // As the module's own writers replace a file: the same steps, the same
  // guarantees.
  platform::posix::UniqueFd directory(
      platform::posix::OpenDescriptor(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY));
  platform::posix::UniqueFd fd(platform::posix::CreateReplacement(temporary.c_str()));
  if (!directory.IsValid() || !fd.IsValid()) {
    *why = "cannot create " + temporary + ": " + Reason();
    return false;
  }
  if (!WriteAll(fd.Get(), bytes)) {
    *why = "cannot write " + path + ": " + Reason();
    // The reason is already in *why, so closing and unlinking may change errno. The file at `path`
    // has not been touched at this point.
    fd.Reset();
    unlink(temporary.c_str());
    return false;
  }
  // The move hands the replacement's descriptor over, while the directory's stays owned here and
  // must remain open through the call.
  const platform::Status replaced = platform::posix::CompleteReplacement(
      std::move(fd), hadFile ? &old : nullptr, temporary.c_str(), path.c_str(), directory.Get());
  if (!replaced.IsOk()) {
    *why = "cannot write " + path + ": " + SystemReason(replaced);
    return false;
  }
  return true;
}

bool RemoveFile(const std::string& path, std::string* why) {
  // A file that is already gone counts as removed, so the call can be repeated.
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  *why = "cannot remove " + path + ": " + Reason();
  return false;
}

std::string ModuleVersion(const std::string&) { return ""; }

int RunProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of `words`, which must therefore not change or go away before
  // execv.
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  // A successful execv discards this program's memory, and with it any output still in stdio
  // buffers. Destructors do not run either, so whatever must be finished has to be done before
  // RunProgram.
  fflush(nullptr);
  execv(program.c_str(), argv.data());
  return -1;
}

bool InputIsTerminal() { return isatty(STDIN_FILENO) != 0; }

int64_t CurrentUnixTime() { return static_cast<int64_t>(time(nullptr)); }

bool CalendarTime(int64_t seconds, bool local, std::tm* calendar) {
  const time_t time = static_cast<time_t>(seconds);
  // The _r forms fill the caller's structure instead of a shared static one. They give null when
  // the year does not fit.
  return (local ? localtime_r(&time, calendar) : gmtime_r(&time, calendar)) != nullptr;
}

std::string InstallationPathProblem() { return ""; }

// Checks the program first, then the directory that holds it, and returns the first objection.
// lstat does not follow a final link, so a program named through one is reported as not a regular
// file: pass a resolved path.
std::string WhyNotTrusted(const std::string& program) {
  const uid_t me = geteuid();
  // Root starts only what root alone could have written; anyone else what
  // they or root could have.
  auto trusted = [me](uid_t owner) { return owner == 0 || (me != 0 && owner == me); };
  auto ownerName = [](uid_t owner) {
    const passwd* user = getpwuid(owner);
    return user != nullptr ? std::string(user->pw_name) : std::to_string(owner);
  };
  for (const std::string& path : {program, DirectoryOf(program)}) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return "cannot look at " + path + ": " + Reason();
    if (path == program && !S_ISREG(status.st_mode)) return path + " is not a regular file";
    if (!trusted(status.st_uid)) {
      return path + " belongs to " + ownerName(status.st_uid) +
             (me == 0 ? ", not to root" : ", not to you or root");
    }
    // A directory that others may write in, but only its owner may rename
    // or remove what is in it (the sticky bit), still keeps the file safe.
    const bool othersWrite = (status.st_mode & 022) != 0;
    const bool sticky = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
    // 022 covers writing by group and others. A program with mode 0755 gives 0 and passes; 0775
    // gives 020 and is reported. A directory with mode 1777 passes because of its sticky bit, but
    // the same directory with 0777 does not.
    if (othersWrite && !(sticky && path != program)) {
      return path + " has mode " + ModeText(static_cast<int>(status.st_mode & 07777)) +
             ": others may change it";
    }
  }
  return "";
}

bool LoadedLibrary::Open(const std::string& path, std::string* why) {
  // Lets one object be opened again without losing the earlier handle. Pointers found in the
  // earlier library must not be used after this.
  Close();
  // A name without a slash would be looked up in the library path instead.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW resolves the library's function references here, so a missing one is a reported
  // failure now and not a crash at a later call. RTLD_LOCAL keeps its symbols from serving
  // libraries loaded later.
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

DiagnosticCapture::DiagnosticCapture(bool show) : show_(show) {
  // Sends out what was written earlier while descriptor 2 still leads to the real standard error,
  // so it cannot end up among the captured lines.
  fflush(stderr);
  lines_ = static_cast<int>(syscall(SYS_memfd_create, "kavri-storage-lines", MFD_CLOEXEC));
  if (lines_ < 0) return;
  savedStandardError_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  // Redirects only when a copy of the old descriptor exists, since standard error could not be
  // restored without it. If either step before fails, the lines go to standard error as usual and
  // none are kept.
  if (savedStandardError_ >= 0) dup2(lines_, STDERR_FILENO);
}

DiagnosticCapture::~DiagnosticCapture() {
  // Standard error is restored first, so that the fputs below reaches the user and not the capture
  // file.
  if (savedStandardError_ >= 0) {
    dup2(savedStandardError_, STDERR_FILENO);
    close(savedStandardError_);
  }
  if (lines_ < 0) return;
  std::string text;
  char block[4096];
  for (off_t offset = 0;;) {
    // The writes left the file's offset at its end. pread takes its own offset, so it reads from
    // the start without a seek.
    ssize_t got = pread(lines_, block, sizeof block, offset);
    if (got <= 0) break;
    text.append(block, static_cast<size_t>(got));
    offset += got;
  }
  close(lines_);
  g_moduleLines += text;
  if (show_) fputs(text.c_str(), stderr);
}

const std::string& ModuleLines() { return g_moduleLines; }

ToolRegistryFile::ToolRegistryFile() {
  descriptor_ = static_cast<int>(syscall(SYS_memfd_create, "kavri-storage-registry", MFD_CLOEXEC));
  if (descriptor_ < 0) return;
  // Leaves out the terminating zero of the array, which is not part of the settings.
  const size_t length = sizeof kToolRegistryText - 1;
  if (write(descriptor_, kToolRegistryText, length) != static_cast<ssize_t>(length)) return;
  // The file has no name in any directory. This path leads to it only within this process and only
  // while the descriptor is open, so the object must outlive every use of Path().
  path_ = "/proc/self/fd/" + std::to_string(descriptor_);
}

ToolRegistryFile::~ToolRegistryFile() {
  if (descriptor_ >= 0) close(descriptor_);
}

TerminalEchoOff::TerminalEchoOff() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) return;
  struct termios quiet = g_savedTerminal;
  // Only the echo goes: line editing and the interrupt key work as before.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  struct sigaction restore = {};
  restore.sa_handler = RestoreTerminalAndStop;
  sigemptyset(&restore.sa_mask);
  // The handlers go in before the echo is turned off, so no interrupt can find a silent terminal
  // without them. The old ones are put back if turning it off fails.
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
  // The terminal comes first, while the handlers are still in place, so an interrupt in between
  // still leaves the echo on. TCSAFLUSH also drops typed input that was not read.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
  sigaction(SIGINT, &g_savedInterrupt, nullptr);
  sigaction(SIGTERM, &g_savedTermination, nullptr);
}

bool WritePrivateFileDurably(const std::string& path, const std::string& bytes, std::string* why) {
  const size_t slash = path.rfind('/');
  const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = path.substr(prefix.size());
  // A name no one else may have made for us: what stands there already
  // (a leftover, or a link someone put in the way) is never opened.
  std::string temporary;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    // For "/a/key" and process 4711 the first name tried is "/a/.key.kavri-new-4711-0". It lies in
    // the target's own directory because rename cannot cross file systems.
    temporary = prefix + "." + name + ".kavri-new-" + std::to_string(getpid()) + "-" +
                std::to_string(attempt);
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a taken name is worth another number; any other error, such as no permission, would
    // come back each time.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *why = "cannot create a new file beside " + path + ": " + Reason();
    return false;
  }
  // 0600 whatever the umask took away.
  bool written = fchmod(fd, 0600) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  const std::string failure = Reason();
  // close stands first so that it runs even when writing failed. The reason was taken above
  // because close may change errno.
  written = close(fd) == 0 && written;
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    *why = "cannot write " + path + ": " + (written ? Reason() : failure);
    unlink(temporary.c_str());
    return false;
  }
  // The rename has already happened, so the new contents stand at `path` even though the result is
  // false.
  if (!SyncDirectory(DirectoryOf(path))) {
    *why = path + " is written, but its directory could not be flushed to disk: " + Reason();
    return false;
  }
  return true;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

ReadOnlyFile::Opened ReadOnlyFile::Open(const std::string& path, std::string* why) {
  path_ = path;
  // As the module opens its data files: no link followed, and a FIFO opened
  // without waiting for a writer, then refused for what it is.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat status;
    if (error == ENOENT) return Opened::kMissing;
    // ELOOP can also come from too many links among the parent directories, so lstat confirms that
    // the path itself is a link. errno was saved above because lstat may overwrite it.
    if (error == ELOOP && lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
      *why = path + " is a symbolic link, which the module refuses";
      return Opened::kRefused;
    }
    *why = "cannot open " + path + ": " + strerror(error);
    return Opened::kFailed;
  }
  struct stat status;
  // Looks at the opened descriptor, not the path, so the answer is about the very file that will
  // be read even if the name is changed meanwhile.
  if (fstat(fd, &status) != 0) {
    *why = "cannot look at " + path + ": " + Reason();
    close(fd);
    return Opened::kFailed;
  }
  if (!S_ISREG(status.st_mode)) {
    *why = path + " is not a regular file, which the module refuses";
    close(fd);
    return Opened::kRefused;
  }
  handle_ = fd;
  length_ = static_cast<uint64_t>(status.st_size);
  return Opened::kOpen;
}

bool ReadOnlyFile::Read(void* buffer, size_t size, size_t* got, std::string* why) {
  for (;;) {
    ssize_t part = read(static_cast<int>(handle_), buffer, size);
    if (part >= 0) {
      *got = static_cast<size_t>(part);
      return true;
    }
    if (errno != EINTR) break;
  }
  *why = "cannot read " + path_ + ": " + Reason();
  return false;
}

NewFile::~NewFile() {
  // handle_ is set only between a successful creation and Finish. A file that stood there already
  // (kTaken) or one that is finished is therefore never removed here.
  if (handle_ < 0) return;
  close(static_cast<int>(handle_));
  unlink(path_.c_str());
}

NewFile::Created NewFile::Create(const std::string& path, const std::string& likeFile,
                                 std::string* why) {
  path_ = path;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return Created::kTaken;
    *why = "cannot create " + path + ": " + Reason();
    return Created::kFailed;
  }
  // Set before the owner and mode are tried, so that when they fail the destructor closes and
  // removes the new file.
  handle_ = fd;
  struct stat like;
  // Without a file to copy from, the mode stays as created. The owner is set before the mode
  // because changing the owner can clear the set-user and set-group bits.
  if (lstat(likeFile.c_str(), &like) == 0 &&
      ((geteuid() == 0 && fchown(fd, like.st_uid, like.st_gid) != 0) ||
       fchmod(fd, like.st_mode & 07777) != 0)) {
    *why = "cannot give " + path + " the owner and mode of " + likeFile + ": " + Reason();
    return Created::kFailed;
  }
  return Created::kCreated;
}

bool NewFile::Write(const void* bytes, size_t size, std::string* why) {
  const char* next = static_cast<const char*>(bytes);
  for (size_t left = size; left > 0;) {
    ssize_t part = write(static_cast<int>(handle_), next, left);
    if (part < 0 && errno == EINTR) continue;
    if (part <= 0) {
      *why = "cannot write " + path_ + ": " + Reason();
      return false;
    }
    next += part;
    left -= static_cast<size_t>(part);
  }
  return true;
}

bool NewFile::Skip(uint64_t size, std::string* why) {
  // Only moves the offset. A later write past the end leaves a gap that reads as zeros.
  if (lseek(static_cast<int>(handle_), static_cast<off_t>(size), SEEK_CUR) >= 0) return true;
  *why = "cannot write " + path_ + ": " + Reason();
  return false;
}

bool NewFile::Finish(std::string* why) {
  const int fd = static_cast<int>(handle_);
  const off_t end = lseek(fd, 0, SEEK_CUR);
  // A skip at the end leaves the file shorter until its length is set.
  bool done = end >= 0 && ftruncate(fd, end) == 0 && fsync(fd) == 0;
  std::string failure = Reason();
  done = close(fd) == 0 && done;
  // The descriptor is gone whether or not close succeeded. Clearing the handle keeps the
  // destructor from closing it again and from removing a finished file.
  handle_ = -1;
  if (done && SyncDirectory(DirectoryOf(path_))) return true;
  *why = "cannot write " + path_ + ": " + (done ? Reason() : failure);
  unlink(path_.c_str());
  return false;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

}  // namespace tool
}  // namespace kavri

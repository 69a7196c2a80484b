// Paths below the host executable's directory, and the record file access of
// a component. Names keep their backslashes; the platform layer maps them.
#ifndef KAVRI_SUPPORT_FILE_SUPPORT_H_
#define KAVRI_SUPPORT_FILE_SUPPORT_H_

#include <cstdint>
#include <cstring>

#include "platform/limits.h"
#include "platform/platform.h"
#include "support/component_logger.h"

namespace kavri {

// The host directory as a text of its own: no other thread can rewrite it.
// `found` is false when the executable's name could not be had or does not
// fit, and the text is then empty.
struct HostDirectory {
  char text[kPathBufferSize];
  bool found;
};

// A mix-in of the component class `Component`, which also derives from
// CFormatSupport<Component>, and reports through the component's logger
// (LoggerOf). It holds nothing itself.
template <class Component>
class CFileSupport {
 public:
  // A relative name is made a full path below the host directory; an
  // absolute one is copied. 0, with nothing usable in the buffer, when the
  // path does not fit: a cut path would name another file.
  int32_t ResolvePath(const char* name, char* buffer, int32_t size) {
    if (IsRelativePath(name) == 1) return MakeHostPath(name, buffer, size);
    return Self().SafeStringCopy(buffer, size, name);
  }

  // A name is absolute when it has a colon anywhere (or, on POSIX, begins
  // with a slash); every other non-null name is relative.
  static int32_t IsRelativePath(const char* name) {
    if (name == nullptr || platform::HasSystemRoot(name)) return 0;
    for (const char* c = name; *c != '\0'; ++c) {
      if (*c == ':') return 0;
    }
    return 1;
  }

  // "%s\%s" of the host directory and the name. A full path that does not
  // fit is refused and reported, and the buffer left empty.
  int32_t MakeHostPath(const char* name, char* buffer, int32_t size) {
    if (name == nullptr || buffer == nullptr || size < 2) return 0;
    HostDirectory directory = GetHostDirectory();
    if (!directory.found) {
      buffer[0] = '\0';
      LoggerOf(Self()).LogError(
          "GetHostDirectory Fail! The executable's path cannot be had in %d "
          "characters",
          static_cast<int>(sizeof directory.text) - 1);
      return 0;
    }
    // Joined by hand rather than formatted: every request names its file
    // this way, and a formatted join costs as much as reading a small file.
    const size_t directoryLength = strlen(directory.text);
    const size_t nameLength = strlen(name);
    if (directoryLength + 1 + nameLength < static_cast<size_t>(size)) {
      memcpy(buffer, directory.text, directoryLength);
      buffer[directoryLength] = '\\';
      memcpy(buffer + directoryLength + 1, name, nameLength + 1);
      return 1;
    }
    // Too long: the format reports it, as any format that overflows.
    Self().SmartStringFormat(buffer, size, 0, "%s\\%s", directory.text, name);
    buffer[0] = '\0';
    return 0;
  }

  // The directory of the process's executable, without a trailing separator.
  static HostDirectory GetHostDirectory() {
    HostDirectory directory = {};
    uint32_t length = platform::GetHostExecutableFileName(directory.text, sizeof directory.text);
    directory.found = length > 0 && length < sizeof directory.text;
    if (!directory.found) {
      directory.text[0] = '\0';
      return directory;
    }
    char* last = nullptr;
    for (char* c = directory.text; *c != '\0'; ++c) {
      if (platform::IsPathSeparator(*c)) last = c;
    }
    if (last != nullptr) *last = '\0';
    return directory;
  }

  // The directory, one backslash and the file name. An empty directory has
  // no place to join to and is refused like a null one.
  int32_t JoinPath(const char* directory, const char* fileName, char* buffer, int32_t size) {
    if (directory == nullptr || fileName == nullptr || buffer == nullptr || size <= 0 ||
        directory[0] == '\0') {
      return 0;
    }
    bool endsInBackslash = directory[strlen(directory) - 1] == '\\';
    return Self().SmartStringFormat(buffer, size, 0, endsInBackslash ? "%s%s" : "%s\\%s", directory,
                                    fileName);
  }

  int32_t PathExists(const char* name) {
    char path[kPathBufferSize] = {};
    if (ResolvePath(name, path, sizeof path) == 0) return 0;
    return platform::PathExists(path) ? 1 : 0;
  }

  // Creates the last directory of the path when nothing of that name exists:
  // 1 when it was created or something of that name is there.
  int32_t EnsureDirectory(const char* name) {
    char path[kPathBufferSize] = {};
    if (ResolvePath(name, path, sizeof path) == 0) return 0;
    platform::Status status;
    return platform::MakeDirectory(path, &status) != platform::MakeDirectoryResult::kFailed ? 1 : 0;
  }

  // Opens the file for reading and writing with no sharing, created empty
  // when missing. `status` receives what the open came to (a name that
  // cannot be resolved has been reported, and is a failure without a
  // system's error), `why`, when not null, the kind of a failure; `length`,
  // when not null, the file's length.
  platform::File OpenDataFile(const char* name, platform::Status* status,
                              platform::OpenFailure* why = nullptr, uint64_t* length = nullptr) {
    char path[kPathBufferSize] = {};
    if (ResolvePath(name, path, sizeof path) == 0) {
      *status = platform::Status::Failure("the path does not fit", 0);
      if (why != nullptr) *why = platform::OpenFailure::kOther;
      return platform::File();
    }
    return platform::OpenExclusive(path, status, why, length);
  }

  // Reports the failure `status` of the request that `action` on the file
  // `name` made, as one error line of `operation`: the system's reason, its
  // number and the call that failed.
  void ReportFileError(const char* operation, const char* action, const char* name,
                       const platform::Status& status) {
    if (status.Code() == 0) {  // no request of the system's failed
      LoggerOf(Self()).LogError("%s Fail! %s %s: %s", operation, action, name, status.Call());
      return;
    }
    char reason[128];
    platform::DescribeSystemError(status.Code(), reason, sizeof reason);
    LoggerOf(Self()).LogError("%s Fail! %s %s: %s (%d, %s)", operation, action, name, reason,
                              static_cast<int>(status.Code()), status.Call());
  }

 private:
  Component& Self() { return static_cast<Component&>(*this); }
};

}  // namespace kavri

#endif  // KAVRI_SUPPORT_FILE_SUPPORT_H_

// Paths below the host executable's directory, and the record file access of
// a component. Names keep their backslashes; the platform layer maps them.
#ifndef KAVRI_SUPPORT_FILE_SUPPORT_H_
#define KAVRI_SUPPORT_FILE_SUPPORT_H_

#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "runtime/registry_file_path.h"

namespace kavri {

// The host directory as a text of its own: no other thread can rewrite it.
struct HostDirectory {
  char text[kPathBufferSize];
};

// A mix-in of the component class `Component`, which also derives from
// CFormatSupport<Component>. It holds nothing itself.
template <class Component>
class CFileSupport {
 public:
  // A relative name is made a full path below the host directory (cut
  // silently when it is too long); an absolute one is copied when it fits.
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

  int32_t MakeHostPath(const char* name, char* buffer, int32_t size) {
    if (name == nullptr || buffer == nullptr || size < 2) return 0;
    HostDirectory directory = GetHostDirectory();
    // "%s\%s" of the directory and the name; a full path that does not fit
    // is cut, silently.
    int32_t length = 0;
    for (const char* part : {static_cast<const char*>(directory.text), "\\", name}) {
      for (; *part != '\0' && length < size - 1; ++part) buffer[length++] = *part;
    }
    buffer[length] = '\0';
    return 1;
  }

  // The directory of the process's executable, without a trailing separator.
  static HostDirectory GetHostDirectory() {
    HostDirectory directory = {};
    platform::GetHostExecutableFileName(directory.text, sizeof directory.text);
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
    ResolvePath(name, path, sizeof path);
    return platform::PathExists(path) ? 1 : 0;
  }

  // Creates the last directory of the path when nothing of that name exists.
  int32_t EnsureDirectory(const char* name) {
    if (PathExists(name) == 1) return 1;
    char path[kPathBufferSize] = {};
    if (ResolvePath(name, path, sizeof path) == 0) return 0;
    return platform::MakeDirectory(path) ? 1 : 0;
  }

  // Opens the file for reading and writing with no sharing, created empty
  // when missing. `why`, when not null, tells why an open failed.
  platform::FileHandle OpenDataFile(const char* name, platform::OpenFailure* why = nullptr) {
    char path[kPathBufferSize] = {};
    ResolvePath(name, path, sizeof path);
    return platform::OpenExclusive(path, why);
  }

  static uint32_t ReadDataFile(platform::FileHandle file, void* buffer, uint32_t count) {
    return platform::ReadFromFile(file, buffer, count);
  }

 private:
  Component& Self() { return static_cast<Component&>(*this); }
};

}  // namespace kavri

#endif  // KAVRI_SUPPORT_FILE_SUPPORT_H_

// The module's name of the mutex that guards a file on Windows
// (src/platform/win32/file_io_win32.cc, LockPath): its kind, the volume
// serial number and file index of the file's directory, and the FNV-1a hash
// (64 bits) of the file's name in upper case, in the Global\ namespace. The
// tool takes the module's locks by these names; a test holds the module's
// mutexes and opens them by them.
#ifndef KAVRI_TOOLS_MODULE_MUTEX_NAME_WIN32_H_
#define KAVRI_TOOLS_MODULE_MUTEX_NAME_WIN32_H_

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace kavri {

// Empty when the file's directory cannot be looked at.
inline std::string ModuleMutexName(const char* kind, const std::string& path) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return "";
  std::string text(full, length);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  const size_t slash = text.rfind('\\');
  if (slash == std::string::npos || slash + 1 == text.size()) return "";
  std::string directory = text.substr(0, slash);
  if (!directory.empty() && directory.back() == ':') directory += '\\';
  HANDLE handle = CreateFileA(directory.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return "";
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = GetFileInformationByHandle(handle, &information) != FALSE;
  CloseHandle(handle);
  if (!known) return "";
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = slash + 1; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    hash = (hash ^ c) * 1099511628211ull;
  }
  char name[128];
  snprintf(name, sizeof name, "Global\\kavri-storage-%s-%08lx-%08lx%08lx-%016llx", kind,
           static_cast<unsigned long>(information.dwVolumeSerialNumber),
           static_cast<unsigned long>(information.nFileIndexHigh),
           static_cast<unsigned long>(information.nFileIndexLow),
           static_cast<unsigned long long>(hash));
  return name;
}

}  // namespace kavri

#endif  // KAVRI_TOOLS_MODULE_MUTEX_NAME_WIN32_H_

// The module's name of the mutex that guards a path on Windows: its kind
// and the FNV-1a hash (64 bits) of the full path in upper case, '/' as '\',
// without trailing separators (src/platform/win32/file_io_win32.cc,
// LockPath). The tool takes the module's locks by these names; a test holds
// the module's mutexes and opens them by them.
#ifndef KAVRI_TOOLS_MODULE_MUTEX_NAME_WIN32_H_
#define KAVRI_TOOLS_MODULE_MUTEX_NAME_WIN32_H_

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace kavri {

// Empty when the full path cannot be had.
inline std::string ModuleMutexName(const char* kind, const std::string& path) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return "";
  while (length > 1 && (full[length - 1] == '\\' || full[length - 1] == '/')) --length;
  uint64_t hash = 14695981039346656037ull;
  for (DWORD i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(full[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
    hash = (hash ^ c) * 1099511628211ull;
  }
  char name[64];
  snprintf(name, sizeof name, "kavri-storage-%s-%016llx", kind,
           static_cast<unsigned long long>(hash));
  return name;
}

}  // namespace kavri

#endif  // KAVRI_TOOLS_MODULE_MUTEX_NAME_WIN32_H_

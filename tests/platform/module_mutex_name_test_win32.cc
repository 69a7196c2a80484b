// The tool takes the module's locks on Windows by the names of its mutexes:
// while the module holds one, the name the tool makes for the same path
// (written another way) opens it, and once released no mutex has it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/file_io_win32.h"
#include "support/test_files.h"
#include "tools/module_mutex_name_win32.h"

namespace kavri {
namespace {

bool Opens(const std::string& name) {
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
  if (mutex == nullptr) return false;
  CloseHandle(mutex);
  return true;
}

TEST(ModuleMutexNameTest, TheToolNamesTheMutexesTheModuleHolds) {
  test::TempDirectory directory;
  const std::string path = directory.PathOf("Config/Info.ini");
  std::string otherWay = path;
  for (char& c : otherWay) {
    if (c == '\\') c = '/';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const char* kind : {"installation", "ini"}) {
    SCOPED_TRACE(kind);
    char full[MAX_PATH];
    ASSERT_TRUE(platform::win32::GetFullPath(path.c_str(), full));
    HANDLE held = platform::win32::LockPath(kind, full);
    ASSERT_NE(nullptr, held);
    EXPECT_TRUE(Opens(ModuleMutexName(kind, otherWay)));
    EXPECT_FALSE(Opens(ModuleMutexName(kind, directory.PathOf("Config/Other.ini"))));
    EXPECT_TRUE(platform::win32::UnlockPath(held));
    EXPECT_FALSE(Opens(ModuleMutexName(kind, path)));
  }
}

}  // namespace
}  // namespace kavri

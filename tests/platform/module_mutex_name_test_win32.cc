// The locks of a file on Windows are named after what the file system says
// its directory is: every spelling of one path (another letter case,
// forward slashes, the short 8.3 name, another drive letter for the same
// directory) takes the same mutex.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/file_io_win32.h"
#include "support/test_files.h"

namespace kavri {
namespace {

bool Opens(const std::string& name) {
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
  if (mutex == nullptr) return false;
  CloseHandle(mutex);
  return true;
}

// The spellings of the file `name` in `directory`, with separators of
// either kind.
std::vector<std::string> Spellings(const std::string& directory, const std::string& name) {
  std::vector<std::string> spellings;
  for (const std::string& spelling : test::SpellingsOf(directory)) {
    spellings.push_back(spelling + "\\" + name);
  }
  std::string slashes = directory + "/" + name;
  for (char& c : slashes) {
    if (c == '\\') c = '/';
  }
  spellings.push_back(slashes);
  return spellings;
}

std::string ModuleName(const char* kind, const std::string& path) {
  char full[MAX_PATH];
  char name[platform::win32::kMutexNameSize];
  platform::Status status;
  if (!platform::win32::GetFullPath(path.c_str(), full).IsOk() ||
      platform::win32::MutexNameOf(kind, full, name, &status) != platform::LockResult::kLocked) {
    return "";
  }
  return name;
}

TEST(ModuleMutexNameTest, EverySpellingOfAPathTakesOneMutex) {
  test::TempDirectory directory;
  test::MakeDirectory(directory.PathOf("Config"));
  const std::vector<std::string> spellings = Spellings(directory.PathOf("Config"), "Info.ini");
  ASSERT_GE(spellings.size(), 4u);
  for (const char* kind : {"installation", "ini"}) {
    SCOPED_TRACE(kind);
    const std::string name = ModuleName(kind, spellings[0]);
    ASSERT_NE("", name);
    for (const std::string& spelling : spellings) {
      SCOPED_TRACE(spelling);
      EXPECT_EQ(name, ModuleName(kind, spelling)) << "another spelling, another mutex";
    }
    EXPECT_NE(name, ModuleName(kind, directory.PathOf("Config/Other.ini")));
    EXPECT_NE(name, ModuleName(kind, directory.PathOf("Info.ini")));

    // The mutex taken through one spelling is the one named for another.
    char full[MAX_PATH];
    ASSERT_TRUE(platform::win32::GetFullPath(spellings.back().c_str(), full).IsOk());
    HANDLE held = nullptr;
    platform::Status status;
    ASSERT_EQ(platform::LockResult::kLocked, platform::win32::LockPath(kind, full, &held, &status));
    EXPECT_TRUE(Opens(ModuleName(kind, spellings[1])));
    EXPECT_TRUE(platform::win32::UnlockPath(held));
    EXPECT_FALSE(Opens(name));
  }
}

TEST(ModuleMutexNameTest, AMissingDirectoryIsToldApart) {
  test::TempDirectory directory;
  char full[MAX_PATH];
  ASSERT_TRUE(
      platform::win32::GetFullPath(directory.PathOf("Missing/Info.ini").c_str(), full).IsOk());
  HANDLE held = nullptr;
  platform::Status status;
  EXPECT_EQ(platform::LockResult::kNoDirectory,
            platform::win32::LockPath("ini", full, &held, &status));
  // The directory itself is the file not found.
  EXPECT_TRUE(status.Code() == ERROR_FILE_NOT_FOUND || status.Code() == ERROR_PATH_NOT_FOUND)
      << status.Code();
}

}  // namespace
}  // namespace kavri

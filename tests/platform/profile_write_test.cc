// The POSIX INI write replaces the file durably and keeps what the file was:
// the new file flushed before the rename and the directory after it, the old
// file's mode, owner and group, no leftover of a writer killed on the way.
// And the protection key is kept only in a directory that no one else may
// change.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/fault_seam.h"
#include "support/test_files.h"

namespace kavri {
namespace test {
namespace {

class ProfileWriteTest : public ::testing::Test {
 protected:
  std::string Path() const { return directory_.PathOf("Info.ini"); }

  TempDirectory directory_;
};

TEST_F(ProfileWriteTest, TheNewFileReachesTheDiskBeforeItTakesTheOldOnesPlace) {
  WriteFileBytes(Path(), "[s]\r\nk=old\r\n");
  FaultSeam seam;
  ASSERT_TRUE(platform::WriteProfileValue("s", "k", "new", Path().c_str()).IsOk());
  const std::vector<std::string>& calls = seam.Calls();
  auto rename = std::find(calls.begin(), calls.end(), "rename");
  ASSERT_NE(calls.end(), rename);
  EXPECT_NE(rename, std::find(calls.begin(), rename, "fsync")) << "not flushed before the rename";
  EXPECT_NE(calls.end(), std::find(rename, calls.end(), "fsync"))
      << "the directory not flushed after the rename";
  EXPECT_EQ("[s]\r\nk=new\r\n", ReadFileBytes(Path()));
}

TEST_F(ProfileWriteTest, TheReplacedFileKeepsItsModeAndItsOwner) {
  WriteFileBytes(Path(), "[s]\r\nk=old\r\n");
  ASSERT_EQ(0, chmod(Path().c_str(), 0640));
  // Root writes for another user: the file stays that user's. Anyone else
  // cannot give a file away, and keeps its own.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(0, chown(Path().c_str(), 4321, 4322));
  }
  ASSERT_TRUE(platform::WriteProfileValue("s", "k", "new", Path().c_str()).IsOk());
  struct stat status;
  ASSERT_EQ(0, stat(Path().c_str(), &status));
  EXPECT_EQ(0640u, status.st_mode & 07777);
  if (root) {
    EXPECT_EQ(4321u, status.st_uid);
    EXPECT_EQ(4322u, status.st_gid);
  }
}

TEST_F(ProfileWriteTest, ALeftoverOfAWriterKilledOnTheWayIsRemovedByTheNextWrite) {
  WriteFileBytes(Path(), "[s]\r\nk=old\r\n");
  const std::string leftover = directory_.PathOf(".Info.ini.kavri-new");
  WriteFileBytes(leftover, "[s]\r\nk=half");
  ASSERT_TRUE(platform::WriteProfileValue("s", "k", "new", Path().c_str()).IsOk());
  EXPECT_FALSE(FileExists(leftover));
  EXPECT_EQ("[s]\r\nk=new\r\n", ReadFileBytes(Path()));
}

TEST(ProtectionKeyTest, AKeyDirectoryOthersCouldChangeIsRefused) {
  TempDirectory config;
  setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
  uint8_t sealed[128];
  platform::Status status;
  const uint32_t length = platform::ProtectForUser("abc", 3, "ctx", sealed, sizeof sealed, &status);
  ASSERT_GT(length, 0u);
  const std::string directory = config.PathOf("kavri");
  const bool root = geteuid() == 0;
  const struct {
    mode_t mode;
    uid_t owner;
  } kCases[] = {{0770, geteuid()}, {0707, geteuid()}, {0755, geteuid() + 1}};
  for (const auto& testCase : kCases) {
    if (testCase.owner != geteuid() && !root) continue;  // only root gives a directory away
    SCOPED_TRACE(testCase.mode);
    ASSERT_EQ(0, chmod(directory.c_str(), testCase.mode));
    ASSERT_EQ(0, chown(directory.c_str(), testCase.owner, static_cast<gid_t>(-1)));
    char clear[8] = {};
    EXPECT_EQ(0u, platform::UnprotectForUser(sealed, length, "ctx", clear, sizeof clear, &status));
    EXPECT_EQ(EPERM, status.Code()) << "a refused key is no key of another user's";
    status = platform::Status();
    EXPECT_EQ(0u, platform::ProtectForUser("abc", 3, "ctx", sealed, sizeof sealed, &status));
    EXPECT_EQ(EPERM, status.Code());
    ASSERT_EQ(0, chown(directory.c_str(), geteuid(), static_cast<gid_t>(-1)));
  }
  ASSERT_EQ(0, chmod(directory.c_str(), 0700));
  char clear[8] = {};
  EXPECT_EQ(3u, platform::UnprotectForUser(sealed, length, "ctx", clear, sizeof clear, &status));
  EXPECT_TRUE(status.IsOk());
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace test
}  // namespace kavri

#endif  // !defined(_WIN32)

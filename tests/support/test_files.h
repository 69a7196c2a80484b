// Temporary directories and whole-file reads and writes for tests.
#ifndef KAVRI_TESTS_SUPPORT_TEST_FILES_H_
#define KAVRI_TESTS_SUPPORT_TEST_FILES_H_

#include <string>
#include <vector>

namespace kavri {
namespace test {

// A new, empty directory below the system's temporary directory, removed
// with everything in it when the object goes.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  // The directory's path as the system writes it, without a trailing
  // separator.
  const std::string& Path() const { return path_; }

  // The path of a name below the directory ("a/b" or "a\\b"), with the
  // system's separators.
  std::string PathOf(const std::string& relative) const;

 private:
  std::string path_;
};

void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
void MakeDirectory(const std::string& path);

// The ways this system can spell one directory: as it is; and on Windows in
// upper case, by its short 8.3 name, and (under Wine, where drive Z: is the
// root of the host's file system) through another drive letter.
std::vector<std::string> SpellingsOf(const std::string& directory);

// The separator of the system the tests run on.
char SystemSeparator();

// The name under which the module's INI writers build a file's replacement
// beside it (platform::ReplacementPathOf): "NAME.kavri-new" on Windows,
// ".NAME.kavri-new" (hidden) on POSIX. `path` is a full path.
std::string ReplacementName(const std::string& path);
// Its file name alone.
std::string ReplacementFileName(const std::string& path);

}  // namespace test
}  // namespace kavri

#endif  // KAVRI_TESTS_SUPPORT_TEST_FILES_H_

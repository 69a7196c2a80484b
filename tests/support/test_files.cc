/*
 * Gives tests a directory of their own and small helpers for whole files. The helpers differ in
 * how a failure shows: WriteFileBytes and MakeDirectory throw, ReadFileBytes gives an empty text
 * for a file it cannot open, and FileExists answers false on an error.
 */
#include "support/test_files.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kavri {
namespace test {

namespace fs = std::filesystem;

char SystemSeparator() { return static_cast<char>(fs::path::preferred_separator); }

TempDirectory::TempDirectory() {
  // The counter tells apart directories that one process makes at the same clock reading, and it
  // moves on with each attempt, so a retry has a new name.
  static std::atomic<unsigned> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() /
                         ("kavri-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    // create_directory answers false when the directory already exists, so a name already taken
    // leads to the next attempt and is never shared.
    if (fs::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDirectory::~TempDirectory() {
  // With an error code remove_all reports a failure there; an exception leaving a destructor would
  // end the program.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDirectory::PathOf(const std::string& relative) const {
  std::string path = path_ + SystemSeparator() + relative;
  // Runs over the whole path, not only the relative part: on Windows "Config/Info.ini" ends as
  // "Config\Info.ini".
  for (char& c : path) {
    if (c == '/' || c == '\\') c = SystemSeparator();
  }
  return path;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps line ends as given; text mode on Windows would turn "\n" into "\r\n".
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

void MakeDirectory(const std::string& path) { fs::create_directories(path); }

std::vector<std::string> SpellingsOf(const std::string& directory) {
  std::vector<std::string> spellings = {directory};
#ifdef _WIN32
  std::string upper = directory;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  spellings.push_back(upper);
  char shortName[MAX_PATH];
  DWORD length = GetShortPathNameA(directory.c_str(), shortName, MAX_PATH);
  // The call gives 0 on failure and the size it needs when the buffer is too small, so both are
  // left out.
  if (length > 0 && length < MAX_PATH && directory != shortName) spellings.push_back(shortName);
  const char* prefix = getenv("WINEPREFIX");
  if (prefix != nullptr && prefix[0] == '/' && upper.rfind("C:\\", 0) == 0) {
    // With the prefix "/p" and the directory "C:\temp\a", substr(3) drops "C:\" and the loop below
    // makes the result "Z:\p\drive_c\temp\a".
    std::string other = std::string("Z:") + prefix + "/drive_c/" + directory.substr(3);
    for (char& c : other) {
      if (c == '/') c = '\\';
    }
    spellings.push_back(other);
  }
#endif
  return spellings;
}

}  // namespace test
}  // namespace kavri

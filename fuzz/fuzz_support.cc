/*
 * Gives its callers one scratch directory per process, whole-file helpers and a fatal check. The
 * first ScratchDirectory call makes the directory and registers its removal; later calls return
 * the same string. The file helpers take full paths, so callers build them from that directory.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kavri {
namespace fuzz {

namespace fs = std::filesystem;

void Fail(const char* file, int line, const char* condition, const std::string& what) {
  fprintf(stderr, "\n%s:%d: invariant broken: %s\n  %s\n", file, line, condition, what.c_str());
  // abort skips the atexit handlers, so the scratch directory outlives a failed check.
  abort();
}

namespace {

std::string MakeScratchDirectory() {
  std::string pattern = fs::temp_directory_path().string() + "/kavri-fuzz-XXXXXX";
  // mkdtemp fills in the X's in place, so pattern then holds the real path.
  if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("cannot make " + pattern);
  // A run that ends normally leaves nothing behind; fuzz/run.sh also removes
  // the whole of $TMPDIR after a crash.
  atexit([] {
    std::error_code ignored;
    fs::remove_all(ScratchDirectory(), ignored);
  });
  return pattern;
}

}  // namespace

const std::string& ScratchDirectory() {
  // Never destroyed: the exit handler that removes it runs after the static
  // destructors of objects made after it.
  static const std::string* directory = new std::string(MakeScratchDirectory());
  return *directory;
}

bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  // On failure *bytes keeps its old contents.
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void RemoveFile(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

void EmptyDirectory(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
  // Unlike the removal above, this throws on failure.
  fs::create_directories(path);
}

std::string Printable(const std::string& bytes, size_t limit) {
  std::string text;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // The backslash becomes \x5c, so literal text such as \x41 can't pass for an escaped byte.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02x", c);
      text += escaped;
    }
  }
  // The limit counts input bytes: 200 unprintable ones give 800 characters before the dots.
  if (bytes.size() > limit) text += "...";
  return text;
}

}  // namespace fuzz
}  // namespace kavri

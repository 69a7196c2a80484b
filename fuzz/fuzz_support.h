// What the fuzz targets share: a scratch directory of the process, whole-file
// reads and writes, and the check that ends the run when an invariant breaks.
#ifndef KAVRI_FUZZ_FUZZ_SUPPORT_H_
#define KAVRI_FUZZ_FUZZ_SUPPORT_H_

#include <cstdint>
#include <string>

namespace kavri {
namespace fuzz {

// Aborts, so that libFuzzer keeps the input, when an invariant does not hold.
#define KAVRI_FUZZ_CHECK(condition, what)                                        \
  do {                                                                           \
    if (!(condition)) ::kavri::fuzz::Fail(__FILE__, __LINE__, #condition, what); \
  } while (0)

[[noreturn]] void Fail(const char* file, int line, const char* condition, const std::string& what);

// A directory of this process's own below $TMPDIR (else /tmp), made on the
// first call and removed at exit.
const std::string& ScratchDirectory();

// The file's bytes; false when it cannot be opened.
bool ReadFile(const std::string& path, std::string* bytes);
void WriteFile(const std::string& path, const std::string& bytes);
void RemoveFile(const std::string& path);
// Makes the directory empty, creating it when missing.
void EmptyDirectory(const std::string& path);

// Bytes as text for a failure message: printable ASCII as it is, the rest
// as \xNN, cut after `limit` bytes.
std::string Printable(const std::string& bytes, size_t limit = 200);

}  // namespace fuzz
}  // namespace kavri

#endif  // KAVRI_FUZZ_FUZZ_SUPPORT_H_

// Scratch directories and the files the benchmarks work on: an Info.ini as
// the client keeps it, a Config.ini of one account, a larger INI file, and
// account file records.
#ifndef KAVRI_BENCH_BENCH_FILES_H_
#define KAVRI_BENCH_BENCH_FILES_H_

#include <cstdint>
#include <string>

namespace kavri {
namespace bench {

// A new, empty directory below `parent`, removed with its contents when the
// object goes.
class ScratchDirectory {
 public:
  ScratchDirectory(const std::string& parent, const std::string& tag);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& Path() const { return path_; }
  // A name below the directory ("a/b"), with the system's separators.
  std::string PathOf(const std::string& relative) const;

 private:
  std::string path_;
};

// Where the storage benchmarks put their host directory: the system's
// temporary directory (TMPDIR), which is on disk on most systems.
std::string DefaultScratchParent();

void WriteFile(const std::string& path, const std::string& bytes);
// Puts the bytes back into an existing file in place, without truncating it
// first: a file of the same length gets no new blocks, so restoring it
// between two timed calls leaves the file system no extra work to flush.
bool RestoreFile(const std::string& path, const std::string& bytes);
void MakeDirectories(const std::string& path);
void RemoveTree(const std::string& path);

// Info.ini as the client keeps it: 19 keys in 3 sections, CRLF line ends.
std::string InfoIni();

// An account's Config.ini: one section, one key.
std::string ConfigIni(int incognito);

// A larger INI file: Info.ini's sections, then 12 more with a comment and
// 22 keys each, blank lines between them; about 330 lines, 8 KiB.
std::string LargeIni();
// An Info.ini that a host has let grow to about 10 MB: sections of other
// components before [Public], so that the account used last is read behind
// all of them.
std::string HugeInfoIni();

constexpr char kLargeIniLastSection[] = "Plugin12";
constexpr char kLargeIniLastKey[] = "Key22";
constexpr char kLargeIniMiddleSection[] = "Plugin06";
constexpr char kLargeIniMiddleKey[] = "Port";

// One 25-byte account file record: number, 16 data bytes, flag, save time;
// little-endian. Data shorter than 16 bytes is padded with zeros.
std::string AccountRecord(uint32_t uin, uint32_t saveTime, uint8_t flag, const std::string& data);

}  // namespace bench
}  // namespace kavri

#endif  // KAVRI_BENCH_BENCH_FILES_H_

/*
 * Makes the scratch directories that benchmarks work in and builds, as strings, the INI texts and
 * account records to put there. The text builders only return bytes; WriteFile or RestoreFile
 * takes them to disk. Both larger INI texts contain InfoIni whole, so one key can be looked up in
 * files of very different size. A failed creation or write throws, RestoreFile returns false
 * instead, and the destructor of ScratchDirectory drops its errors.
 */
#include "bench_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kavri {
namespace bench {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory(const std::string& parent, const std::string& tag) {
  // Shared by all objects of the process, so two directories made within one clock tick still get
  // different names.
  static std::atomic<unsigned> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::path(parent) / ("kavri-bench-" + tag + "-" + std::to_string(stamp) +
                                             "-" + std::to_string(counter++));
    // False means that the name exists already, and the next attempt takes a new number; other
    // errors, such as a missing parent, throw from here at once.
    if (fs::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot create a directory below " + parent);
}

ScratchDirectory::~ScratchDirectory() {
  // With an error code remove_all does not throw for file system errors, which would end the
  // program if it left a destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string ScratchDirectory::PathOf(const std::string& relative) const {
  // `relative` must not begin with a slash: joining an absolute path would discard path_.
  return (fs::path(path_) / fs::path(relative).make_preferred()).string();
}

std::string DefaultScratchParent() { return fs::temp_directory_path().string(); }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool RestoreFile(const std::string& path, const std::string& bytes) {
  // Without O_CREAT a missing file is a failure, not a new file.
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The length is set after the write: 250 bytes put over a file grown to 275 leave 25 old ones,
  // which ftruncate cuts off.
  bool restored = pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
                  ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  return close(fd) == 0 && restored;
}

void MakeDirectories(const std::string& path) { fs::create_directories(path); }

void RemoveTree(const std::string& path) { fs::remove_all(path); }

std::string InfoIni() {
  // LastVexaUin must equal kLastUin, and it and ProxyPort must match the first values of the INI
  // write cases, whose first write has to be a change.
  return "[Public]\r\n"
         "LastVexaUin=20009\r\n"
         "Version=3.2.1.1187\r\n"
         "Language=2052\r\n"
         "Skin=Default\r\n"
         "AutoLogin=0\r\n"
         "ShowSplash=1\r\n"
         "CheckUpdate=1\r\n"
         "\r\n"
         "[ProxySet]\r\n"
         "IfUseProxy=1\r\n"
         "ProxyIP=10.20.30.40\r\n"
         "ProxyPort=8080\r\n"
         "ProxyUserName=proxyuser\r\n"
         "ProxyUserPwd=$kavri$sodium1$3q2-"
         "7wAAAAAZmlyc3Qtbm9uY2UtYnl0ZXMhIXNlYWxlZC1wYXNzd29yZC10YWc\r\n"
         "ProxyDomain=CORP\r\n"
         "ProxyType=0\r\n"
         "\r\n"
         "[Update]\r\n"
         "Server=update.example.net\r\n"
         "Channel=stable\r\n"
         "LastCheck=1718000000\r\n"
         "Interval=86400\r\n"
         "Retries=3\r\n";
}

std::string ConfigIni(int incognito) {
  return "[LoginSet]\r\nIfIncog=" + std::to_string(incognito) + "\r\n";
}

std::string LargeIni() {
  std::string text = InfoIni();
  char line[128];
  for (int section = 1; section <= 12; ++section) {
    std::snprintf(line, sizeof line, "\r\n; plugin %d: loaded at start\r\n[Plugin%02d]\r\n",
                  section, section);
    text += line;
    text += "Enabled=1\r\nPort=7000\r\n";
    // Enabled and Port are keys 1 and 2, so the numbering starts at 3 and ends at
    // kLargeIniLastKey.
    for (int key = 3; key <= 22; ++key) {
      std::snprintf(line, sizeof line, "Key%02d=value %d of plugin %d, some text\r\n", key, key,
                    section);
      text += line;
    }
  }
  return text;
}

std::string HugeInfoIni() {
  constexpr size_t kSize = 10 * 1024 * 1024;
  std::string text;
  text.reserve(kSize + 1024);
  char line[128];
  // The size is tested between sections only, so the last one is whole and the text ends a little
  // above 10 MiB.
  for (int section = 1; text.size() < kSize; ++section) {
    std::snprintf(line, sizeof line, "[Component%05d]\r\n", section);
    text += line;
    for (int key = 1; key <= 20; ++key) {
      std::snprintf(line, sizeof line, "Key%02d=value %d of component %d, some text\r\n", key, key,
                    section);
      text += line;
    }
    text += "\r\n";
  }
  return text + InfoIni();
}

std::string AccountRecord(uint32_t uin, uint32_t saveTime, uint8_t flag, const std::string& data) {
  std::string bytes;
  auto put32 = [&bytes](uint32_t value) {
    // Low byte first whatever the host's byte order: 20000, which is 0x4E20, becomes 20 4E 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  put32(uin);
  // Longer data is cut to 16 bytes, which keeps the record at 4 + 16 + 1 + 4 = 25.
  std::string padded = data.substr(0, 16);
  padded.resize(16, '\0');
  bytes += padded;
  bytes.push_back(static_cast<char>(flag));
  put32(saveTime);
  return bytes;
}

}  // namespace bench
}  // namespace kavri

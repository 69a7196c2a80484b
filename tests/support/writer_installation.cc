/*
 * Writes a known Config directory for a writer to work on and, after that writer has been ended,
 * checks that what it left is whole. Both halves use kInfoKeys, the first for keys and values, the
 * second for the keys alone, since a value may be the old or the new one. LeftBeside finds the
 * stray files, whose names are then checked.
 */
#include "support/writer_installation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/platform.h"
#include "support/account_records.h"

namespace kavri {
namespace test {

namespace {

namespace fs = std::filesystem;

// The keys of Info.ini as it is made, with their values.
constexpr const char* kInfoKeys[][3] = {
    {"Public", "LastVexaUin", "20001"},  {"ProxySet", "IfUseProxy", "0"},
    {"ProxySet", "ProxyIP", "old.test"}, {"ProxySet", "ProxyPort", "0"},
    {"ProxySet", "ProxyUserName", ""},   {"ProxySet", "ProxyUserPwd", ""},
    {"ProxySet", "ProxyDomain", ""},     {"ProxySet", "ProxyType", "0"},
};

std::string InfoPath(const TempDirectory& host) { return host.PathOf("Config/Info.ini"); }

}  // namespace

void MakeWriterInstallation(const TempDirectory& host) {
  std::string accounts;
  for (uint32_t i = 0; i < 10; ++i) {
    // The first record gets 20001, 1000 and 1, the last 20010, 1009 and 10.
    accounts += Record(20001 + i, 1000 + i, static_cast<uint8_t>(i + 1), "data");
  }
  WriteFileBytes(host.PathOf("Config/Account.cfg"), accounts);
  MakeDirectory(host.PathOf("Config/Users/20005"));
  // Only 20005 is given an option file here, and its option is 1, so saving that account with
  // option 0 has something to replace.
  WriteFileBytes(host.PathOf("Config/Users/20005/Config.ini"), "[LoginSet]\r\nIfIncog=1\r\n");
  std::string info;
  std::string section;
  for (const auto& key : kInfoKeys) {
    // A header is written only when the section changes, so the keys of one section must stay
    // together in kInfoKeys or its header would appear twice.
    if (section != key[0]) {
      section = key[0];
      info += "[" + section + "]\r\n";
    }
    info += std::string(key[1]) + "=" + key[2] + "\r\n";
  }
  WriteFileBytes(InfoPath(host), info);
}

void ExpectWholeAfterEndedWriter(const TempDirectory& host) {
  const std::string accounts = ReadFileBytes(host.PathOf("Config/Account.cfg"));
  // A record takes 25 bytes, so ten make 250; a remainder means that one was cut short.
  EXPECT_EQ(0u, accounts.size() % 25) << accounts.size();
  std::set<uint32_t> numbers;
  for (size_t i = 0; i < accounts.size() / 25; ++i) {
    const uint32_t uin = RecordUin(accounts, i);
    // Records with the number 0 are left out of the check for duplicates, so several of them may
    // stand in the file.
    if (uin != 0) {
      EXPECT_TRUE(numbers.insert(uin).second) << uin << " twice";
    }
  }

  for (const auto& key : kInfoKeys) {
    char value[256];
    // The default comes back only when the key is missing; a key with an empty value, such as
    // ProxyDomain, gives "" and passes.
    platform::ReadProfileString(key[0], key[1], "<missing>", value, sizeof value,
                                InfoPath(host).c_str());
    EXPECT_STRNE("<missing>", value) << key[0] << " " << key[1];
  }

  // A replacement's new file is named after the file it replaces, in the
  // same directory: Info.ini in Config, Config.ini in an account's.
  const fs::path config = host.PathOf("Config");
  for (const std::string& left : LeftBeside(host)) {
    const fs::path directory = fs::path(left).parent_path();
    // A file left in Config must bear the replacement name of Info.ini, and one left in any
    // directory below it that of Config.ini; another name fails the test.
    const fs::path replaced = directory / (directory == config ? "Info.ini" : "Config.ini");
    EXPECT_EQ(ReplacementFileName(replaced.string()), fs::path(left).filename().string()) << left;
  }
}

std::vector<std::string> LeftBeside(const TempDirectory& host) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(host.PathOf("Config"))) {
    const std::string name = entry.path().filename().string();
    // Any file other than these three counts as left over, at whatever depth below Config.
    if (!entry.is_directory() && name != "Account.cfg" && name != "Info.ini" &&
        name != "Config.ini") {
      paths.push_back(entry.path().string());
    }
  }
  return paths;
}

}  // namespace test
}  // namespace kavri

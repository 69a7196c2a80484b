#include "storage/installation_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "kavri/client_storage.h"
#include "storage/stored_password.h"
#include "support/test_files.h"

namespace kavri {
namespace test {

namespace fs = std::filesystem;

namespace {

constexpr char kTemporarySuffix[] = ".kavri-new";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The keys of an INI file as "section/key", with their values; a protected
// password as its clear text.
std::map<std::string, std::string> Keys(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream in(text);
  std::string section;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    size_t equals = line.find('=');
    std::string key = line.substr(0, equals);
    std::string value = equals == std::string::npos ? "<no value>" : line.substr(equals + 1);
    if (key == "ProxyUserPwd") {
      char password[kProxyTextSize];
      // One that cannot be opened reads as empty, as the module reads it.
      static_cast<void>(RecoverPassword(value.c_str(), password, sizeof password));
      value = password;
    }
    keys[section + "/" + key] = value;
  }
  return keys;
}

// The record with its flag and data cleared, as a save leaves every record
// of another account on its first pass.
std::string Stripped(const std::string& record) {
  std::string stripped = record;
  if (stripped.size() == 25) stripped.replace(4, 17, std::string(17, '\0'));
  return stripped;
}

// Each record of the account file now is the old record or the new one at
// its place (or, in a save, the old one stripped on the way), and the file is
// as long as the old one or the new one.
void ExpectRecordsOldOrNew(const std::string& old, const std::string& now, const std::string& fresh,
                           bool strips) {
  EXPECT_TRUE(now.size() == old.size() || now.size() == fresh.size())
      << now.size() << " bytes, not " << old.size() << " or " << fresh.size();
  for (size_t at = 0; at < now.size(); at += 25) {
    std::string record = now.substr(at, 25);
    std::string oldRecord = old.substr(std::min(at, old.size()), 25);
    EXPECT_TRUE(record == oldRecord || record == fresh.substr(std::min(at, fresh.size()), 25) ||
                (strips && record == Stripped(oldRecord)))
        << "record " << at / 25 << " is neither old nor new";
  }
}

void ExpectKeysOldOrNew(const std::string& old, const std::string& now, const std::string& fresh,
                        const std::string& onTheWay) {
  std::map<std::string, std::string> oldKeys = Keys(old);
  std::map<std::string, std::string> nowKeys = Keys(now);
  std::map<std::string, std::string> freshKeys = Keys(fresh);
  for (const auto& key : nowKeys) {
    bool isOld = oldKeys.count(key.first) != 0 && oldKeys[key.first] == key.second;
    bool isNew = freshKeys.count(key.first) != 0 && freshKeys[key.first] == key.second;
    bool isOnTheWay = onTheWay == key.first + "=" + key.second;
    EXPECT_TRUE(isOld || isNew || isOnTheWay)
        << key.first << "=" << key.second << " is neither old nor new";
  }
  for (const auto& key : oldKeys) {
    EXPECT_EQ(1u, nowKeys.count(key.first)) << key.first << " was lost";
  }
}

}  // namespace

Files Snapshot(const std::string& root) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string relative = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      files[relative + "/"] = "";
    } else {
      files[relative] = ReadFileBytes(entry.path().string());
    }
  }
  return files;
}

void Restore(const std::string& root, const Files& files) {
  fs::remove_all(fs::path(root) / "Config");
  for (const auto& file : files) {
    fs::path path = fs::path(root) / file.first;
    if (file.first.back() == '/') {
      fs::create_directories(path);
    } else {
      fs::create_directories(path.parent_path());
      WriteFileBytes(path.string(), file.second);
    }
  }
}

// The same files with the same contents; INI files the same key by key, so
// that a password protected anew (with a new random nonce) is the same.
bool SameFiles(const Files& left, const Files& right) {
  if (left.size() != right.size()) return false;
  for (const auto& file : left) {
    auto other = right.find(file.first);
    if (other == right.end()) return false;
    bool same = EndsWith(file.first, ".ini") ? Keys(file.second) == Keys(other->second)
                                             : file.second == other->second;
    if (!same) return false;
  }
  return true;
}

// What a run left, against the files before (old) and after a run without
// faults (fresh). A run that failed from some call on could not clean up.
void ExpectOldOrNew(const Files& old, const Files& now, const Files& fresh, bool mayLeaveTemporary,
                    bool strips, const std::string& onTheWay) {
  std::set<std::string> paths;
  for (const Files* files : {&old, &now, &fresh}) {
    for (const auto& file : *files) paths.insert(file.first);
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    bool inOld = old.count(path) != 0;
    bool inNow = now.count(path) != 0;
    bool inFresh = fresh.count(path) != 0;
    if (EndsWith(path, kTemporarySuffix)) {
      EXPECT_TRUE(mayLeaveTemporary || !inNow) << "temporary file left";
      continue;
    }
    if (!inNow) {
      EXPECT_FALSE(inOld) << "lost";
      continue;
    }
    EXPECT_TRUE(inOld || inFresh) << "made by neither the old state nor the new one";
    const std::string& oldBytes = inOld ? old.at(path) : now.at(path);
    const std::string& freshBytes = inFresh ? fresh.at(path) : oldBytes;
    if (EndsWith(path, "Account.cfg")) {
      ExpectRecordsOldOrNew(oldBytes, now.at(path), freshBytes, strips);
    } else if (EndsWith(path, ".ini")) {
      ExpectKeysOldOrNew(oldBytes, now.at(path), freshBytes, onTheWay);
    }
  }
}

}  // namespace test
}  // namespace kavri

// Every storage operation with each of its system calls failed in turn, and
// with every call failed from one on, through the platform layer's call
// table (support/fault_seam.h). After each run: the answer is 0 where a call
// failed (1 where an interrupted call was retried, and where only the close
// of a file that was read failed and the operation had what it read); the
// operation came to an end; every file holds, record by record or key by
// key, its old bytes or its new ones, nothing torn, nothing twice; no
// temporary file is left; and a diagnostic line says what failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kavri/client_storage.h"
#include "kavri/exports.h"
#include "runtime/registry_file_path.h"
#include "storage/storage_fixture.h"
#include "storage/stored_password.h"
#include "support/debug_capture.h"
#include "support/fault_seam.h"

namespace kavri {
namespace test {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kNow = 2000000000;
constexpr char kTemporarySuffix[] = ".kavri-new";

// The files below a directory, by relative path (with '/'); a directory
// stands as itself with no bytes and a trailing '/'.
using Files = std::map<std::string, std::string>;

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
      RecoverPassword(value.c_str(), password, sizeof password);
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

// One storage operation. `Result` describes what it gave back beyond its
// answer, so that a run that answers 1 can be held to what a run without
// faults gave.
struct Operation {
  const char* name;
  bool strips;  // a save: it strips flag and data from the other records first
  // A key that an operation writes on its way: an eviction forgets the last
  // account when it was the one evicted.
  const char* onTheWay;
  std::function<int32_t(IClientStorage*, std::string* result)> run;
};

std::string Describe(const AccountList& list) {
  std::ostringstream out;
  for (uint32_t i = 0; i < list.Count; ++i) {
    out << list.Entries[i].Uin << "/" << list.Entries[i].SaveTime << "/" << list.Entries[i].IfIncog
        << "/" << list.Entries[i].AccountFlag << " ";
  }
  return out.str();
}

std::string Describe(const ProxySettings& settings) {
  std::ostringstream out;
  out << settings.IfUseProxy << "/" << settings.ProxyType << "/" << settings.ProxyPort << "/"
      << settings.ProxyIP << "/" << settings.ProxyUserName << "/" << settings.ProxyUserPwd << "/"
      << settings.ProxyDomain;
  return out.str();
}

ProxySettings NewProxySettings() {
  ProxySettings settings = {};
  settings.IfUseProxy = 1;
  settings.ProxyType = 2;
  settings.ProxyPort = 1080;
  strcpy(settings.ProxyIP, "new.proxy.test");
  strcpy(settings.ProxyUserName, "new-user");
  strcpy(settings.ProxyUserPwd, "new password");
  strcpy(settings.ProxyDomain, "new-domain");
  return settings;
}

const Operation kOperations[] = {
    {"GetAccountList", false, "",
     [](IClientStorage* storage, std::string* result) {
       AccountList list = {};
       int32_t answer = storage->GetAccountList(&list);
       *result = Describe(list);
       return answer;
     }},
    {"GetLastUin", false, "",
     [](IClientStorage* storage, std::string* result) {
       uint32_t uin = 0;
       int32_t answer = storage->GetLastUin(&uin);
       *result = std::to_string(uin);
       return answer;
     }},
    {"GetProxySettings", false, "",
     [](IClientStorage* storage, std::string* result) {
       ProxySettings settings = {};
       int32_t answer = storage->GetProxySettings(&settings);
       *result = Describe(settings);
       return answer;
     }},
    {"SaveAccount of a saved account, and SetLastUin", true, "",
     [](IClientStorage* storage, std::string*) {
       AccountInfo info = Account(20005, 1, 9, "saved again");
       return storage->SaveAccount(&info);
     }},
    {"SaveAccount of a new account, evicting the oldest", true, "Public/LastVexaUin=0",
     [](IClientStorage* storage, std::string*) {
       AccountInfo info = Account(30001, 0, 3, "new");
       return storage->SaveAccount(&info);
     }},
    {"RemoveAccount of the last account", false, "",
     [](IClientStorage* storage, std::string*) { return storage->RemoveAccount(20001); }},
    {"SaveProxySettings", false, "",
     [](IClientStorage* storage, std::string*) {
       ProxySettings settings = NewProxySettings();
       return storage->SaveProxySettings(&settings);
     }},
};

class FaultInjectionTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // Ten accounts listed and one cleared record; options for two of them;
    // the last account; proxy settings with a protected password.
    std::string file;
    for (uint32_t i = 0; i < 10; ++i) {
      file += Record(20001 + i, 1000 + i, static_cast<uint8_t>(i + 1), "data " + std::to_string(i));
      if (i == 4) file += Record(0, 0);
    }
    WriteAccounts(file);
    MakeDirectory(host_.PathOf("Config/Users/20001"));
    WriteFileBytes(host_.PathOf("Config/Users/20001/Config.ini"), "[LoginSet]\r\nIfIncog=1\r\n");
    MakeDirectory(host_.PathOf("Config/Users/20002"));
    WriteFileBytes(host_.PathOf("Config/Users/20002/Config.ini"), "[LoginSet]\r\nIfIncog=0\r\n");
    ProxySettings settings = {};
    settings.ProxyType = 1;
    settings.ProxyPort = 3128;
    strcpy(settings.ProxyIP, "old.proxy.test");
    strcpy(settings.ProxyUserName, "old-user");
    strcpy(settings.ProxyUserPwd, "old password");
    strcpy(settings.ProxyDomain, "old-domain");
    ASSERT_EQ(1, storage_->SaveProxySettings(&settings));
    WriteFileBytes(host_.PathOf("Config/Info.ini"), "[Public]\r\nLastVexaUin=20001\r\n" + Info());
    initial_ = Snapshot(host_.Path());

    // Error lines of the Storage component on.
    registry_ = host_.PathOf("kavri.ini");
    WriteFileBytes(registry_, "[4]\r\nOutputDebugString=V\r\nLogPrefix=Storage\r\n");
    SetDLLRegistry(registry_.c_str());
    storage_->Release();
    storage_ = Create();
    ASSERT_NE(nullptr, storage_);
  }

  void TearDown() override {
    StoreRegistryFilePath("");
    StorageTest::TearDown();
  }

  // The state below the host directory, without the registry file.
  Files Installation() {
    Files files = Snapshot(host_.Path());
    files.erase("kavri.ini");
    return files;
  }

  Files initial_;
  std::string registry_;
};

TEST_F(FaultInjectionTest, EveryOperationSurvivesEveryFailedCall) {
  for (const Operation& operation : kOperations) {
    SCOPED_TRACE(operation.name);
    Restore(host_.Path(), initial_);
    const Files old = Installation();

    // A run without faults: the new state, and the calls that it makes.
    FaultSeam seam;
    seam.SetTime(kNow);
    std::string expected;
    ASSERT_EQ(1, operation.run(storage_, &expected));
    const std::vector<std::string> calls = seam.Calls();
    const Files fresh = Installation();
    std::map<std::string, int> byName;
    for (const std::string& call : calls) ++byName[call];
    std::cout << operation.name << ": " << calls.size() << " system calls (";
    for (const auto& count : byName) std::cout << " " << count.first << " " << count.second;
    std::cout << " )\n";

    // Runs the operation with the fault planned and checks what it left.
    auto runFailing = [&](size_t index, const char* what, bool interrupted, bool persistent,
                          const std::function<void()>& plan) {
      SCOPED_TRACE(std::string(what) + " at call " + std::to_string(index) + " (" + calls[index] +
                   ")");
      Restore(host_.Path(), initial_);
      DebugCapture capture;
      std::string result;
      seam.Reset();
      plan();
      int32_t answer = operation.run(storage_, &result);
      const bool ranAway = seam.RanAway();
      seam.Reset();
      EXPECT_FALSE(ranAway) << "the operation did not come to an end";
      const Files now = Installation();
      if (interrupted) {
        EXPECT_EQ(1, answer);
        EXPECT_EQ(expected, result);
        EXPECT_TRUE(SameFiles(now, fresh)) << "a call retried after an interruption changed the outcome";
        return;
      }
      if (answer == 1) {
        // Only the close of a file that was read may fail without failing
        // the operation, and only when it had all it read.
        EXPECT_TRUE(calls[index] == "close" || calls[index] == "CloseHandle")
            << "answered 1 although the call failed";
        EXPECT_EQ(expected, result);
        EXPECT_TRUE(SameFiles(now, fresh));
      } else {
        EXPECT_EQ(0, answer);
        EXPECT_NE(std::string::npos, capture.Text().find("Error_Storage "))
            << "no line says what failed";
      }
      ExpectOldOrNew(old, now, fresh, persistent, operation.strips, operation.onTheWay);
    };

    for (size_t index = 0; index < calls.size(); ++index) {
      for (Fault fault : FaultSeam::FaultsFor(calls[index])) {
        runFailing(index, FaultName(fault), fault == Fault::kInterrupted, false,
                   [&] { seam.FailCall(index, fault); });
      }
      runFailing(index, "every call failing from here", false, true, [&] { seam.FailFrom(index); });
    }
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace test
}  // namespace kavri

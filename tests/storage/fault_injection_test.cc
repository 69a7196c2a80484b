// Every storage operation (support/storage_operations.h) with each of its
// system calls failed in turn, and with every call failed from one on,
// through the platform layer's call table (support/fault_seam.h). After each
// run: the answer is 0 where a call failed (1 where an interrupted call was
// retried, and where only the close of a file that was read failed and the
// operation had what it read); the operation came to an end; every file
// holds, record by record or key by key, its old bytes or its new ones,
// nothing torn, nothing twice; no temporary file is left; and a diagnostic
// line says what failed, naming the error the failed call gave, never one
// that a clean-up after it gave, or a stale one.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kavri/client_storage.h"
#include "kavri/exports.h"
#include "runtime/registry_file_path.h"
#include "storage/installation_files.h"
#include "storage/storage_fixture.h"
#include "support/debug_capture.h"
#include "support/fault_seam.h"
#include "support/storage_operations.h"

namespace kavri {
namespace test {
namespace {

constexpr int64_t kNow = 2000000000;

// A listing's entries as Describe gives them, with every option 0.
std::string WithoutOptions(const std::string& described) {
  std::istringstream in(described);
  std::ostringstream out;
  for (std::string entry; in >> entry;) {
    const size_t time = entry.find('/');
    const size_t option = entry.find('/', time + 1);
    const size_t flag = entry.find('/', option + 1);
    out << entry.substr(0, option + 1) << "0" << entry.substr(flag) << " ";
  }
  return out.str();
}

// The system errors that the error lines name: the number in the
// "(<error>, <call>)" that ends each.
std::vector<int32_t> NamedErrors(const std::string& text) {
  std::vector<int32_t> errors;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    const size_t open = line.rfind('(');
    if (line.find(" Fail! ") == std::string::npos || open == std::string::npos ||
        line.back() != ')' || line.find(", ", open) == std::string::npos) {
      continue;
    }
    errors.push_back(static_cast<int32_t>(std::stol(line.substr(open + 1))));
  }
  return errors;
}

class FaultInjectionTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // The installation the operations are written against: ten accounts
    // listed, and one cleared record; options for two of them, none for
    // 20005; the last account; proxy settings with a protected password.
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
    WriteFileBytes(
        host_.PathOf("Config/Info.ini"),
        "[Public]\r\nLastVexaUin=" + std::to_string(kOperationsLastAccount) + "\r\n" + Info());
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
  for (const StorageOperation& operation : StorageOperations()) {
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
    // `error`: the system's error that the failed calls give.
    auto runFailing = [&](size_t index, const char* what, bool interrupted, bool persistent,
                          int32_t error, const std::function<void()>& plan) {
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
        EXPECT_TRUE(SameFiles(now, fresh))
            << "a call retried after an interruption changed the outcome";
        return;
      }
      if (answer == 1 && operation.readsOptions && calls[index] != "close") {
        // An option that could not be read: 0 for its account, reported.
        EXPECT_EQ(WithoutOptions(expected), WithoutOptions(result));
        EXPECT_NE(std::string::npos, capture.Text().find("Error_Storage "))
            << "no line says what failed";
        EXPECT_TRUE(SameFiles(now, fresh));
      } else if (answer == 1) {
        // Only the close of a file that was read, or the release of a lock
        // after the work was done, may fail without failing the operation,
        // and only when it had all it read.
        EXPECT_TRUE(calls[index] == "close" || calls[index] == "CloseHandle" ||
                    calls[index] == "ReleaseMutex")
            << "answered 1 although the call failed";
        EXPECT_EQ(expected, result);
        EXPECT_TRUE(SameFiles(now, fresh));
      } else {
        EXPECT_EQ(0, answer);
        EXPECT_NE(std::string::npos, capture.Text().find("Error_Storage "))
            << "no line says what failed";
      }
      for (int32_t named : NamedErrors(capture.Text())) {
        EXPECT_EQ(error, named) << "a line names another error than the failed call's:\n"
                                << capture.Text();
      }
      ExpectOldOrNew(old, now, fresh, persistent, operation.strips, operation.onTheWay);
    };

    for (size_t index = 0; index < calls.size(); ++index) {
      for (Fault fault : FaultSeam::FaultsFor(calls[index])) {
        runFailing(index, FaultName(fault), fault == Fault::kInterrupted, false,
                   SystemErrorOf(fault), [&] { seam.FailCall(index, fault); });
      }
      runFailing(index, "every call failing from here", false, true, SystemErrorOf(Fault::kIoError),
                 [&] { seam.FailFrom(index); });
    }
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace test
}  // namespace kavri

// A process that ends in the middle of an operation, at each of the system
// calls the operation makes in turn (the fault seam ends it there, as a kill
// or a crash would, with nothing cleaned up): every file is left with its old
// contents or its new ones, and the next process that runs the operation
// finds no lock still held and ends with the files as one run would leave
// them, leftovers removed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "storage/installation_files.h"
#include "storage/storage_fixture.h"
#include "support/child_process.h"
#include "support/fault_seam.h"

namespace kavri {
namespace test {
namespace {

constexpr int64_t kNow = 2000000000;

struct Operation {
  const char* name;
  bool strips;           // a save: it strips flag and data from the other records first
  const char* onTheWay;  // a key that it writes on its way
  std::function<int32_t(IClientStorage*)> run;
};

const Operation kOperations[] = {
    {"SaveAccount of a saved account", true, "",
     [](IClientStorage* storage) {
       AccountInfo info = Account(20003, 1, 9, "again");
       return storage->SaveAccount(&info);
     }},
    {"SaveAccount of a new account, evicting the oldest", true, "Public/LastVexaUin=0",
     [](IClientStorage* storage) {
       AccountInfo info = Account(30001, 0, 3, "new");
       return storage->SaveAccount(&info);
     }},
    {"RemoveAccount", false, "",
     [](IClientStorage* storage) { return storage->RemoveAccount(20001); }},
    {"SaveProxySettings of one new value: one INI write", false, "",
     [](IClientStorage* storage) {
       ProxySettings settings = {};
       strcpy(settings.ProxyIP, "new.test");
       return storage->SaveProxySettings(&settings);
     }},
};

// In a child: "<host directory>|<operation>|<call>": runs the operation
// until the process is ended at that call.
TEST(CrashPointChild, RunsUntilEnded) {
  const std::string task = ChildInstructions();
  if (task.empty()) GTEST_SKIP() << "runs as a child of the other tests";
  const size_t first = task.find('|');
  const size_t second = task.find('|', first + 1);
  SetHostExecutableFileName(task.substr(0, first) + SystemSeparator() + "host.exe");
  const Operation& operation = kOperations[std::stoul(task.substr(first + 1, second))];
  auto* storage = static_cast<IClientStorage*>(CreateComponent(kStorageComponentID, 5));
  ASSERT_NE(nullptr, storage);
  FaultSeam seam;
  seam.SetTime(kNow);
  seam.Reset();
  seam.EndProcessAt(std::stoul(task.substr(second + 1)));
  operation.run(storage);
  ADD_FAILURE() << "the operation ended before the call";
}

class CrashPointTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    std::string file;
    for (uint32_t i = 0; i < 10; ++i) {
      file += Record(20001 + i, 1000 + i, static_cast<uint8_t>(i + 1), "data");
    }
    WriteAccounts(file);
    MakeDirectory(host_.PathOf("Config/Users/20003"));
    WriteFileBytes(host_.PathOf("Config/Users/20003/Config.ini"), "[LoginSet]\r\nIfIncog=0\r\n");
    WriteFileBytes(host_.PathOf("Config/Info.ini"),
                   "[Public]\r\nLastVexaUin=20001\r\n"
                   "[ProxySet]\r\nIfUseProxy=0\r\nProxyIP=old.test\r\nProxyPort=0\r\n"
                   "ProxyUserName=\r\nProxyUserPwd=\r\nProxyDomain=\r\nProxyType=0\r\n");
  }
};

TEST_F(CrashPointTest, AProcessEndedAtAnyCallLeavesEveryFileOldOrNew) {
  const Files initial = Snapshot(host_.Path());
  for (size_t which = 0; which < sizeof kOperations / sizeof kOperations[0]; ++which) {
    const Operation& operation = kOperations[which];
    SCOPED_TRACE(operation.name);
    Restore(host_.Path(), initial);
    size_t calls = 0;
    Files fresh;
    {
      FaultSeam seam;
      seam.SetTime(kNow);
      ASSERT_EQ(1, operation.run(storage_));
      calls = seam.Calls().size();
      fresh = Snapshot(host_.Path());
    }
    for (size_t call = 0; call < calls; ++call) {
      SCOPED_TRACE("ended at call " + std::to_string(call));
      Restore(host_.Path(), initial);
      ChildProcess child("CrashPointChild.RunsUntilEnded",
                         host_.Path() + "|" + std::to_string(which) + "|" + std::to_string(call));
      EXPECT_EQ(3, child.Wait()) << "the process was not ended at the call";
      ExpectOldOrNew(initial, Snapshot(host_.Path()), fresh, true, operation.strips,
                     operation.onTheWay);

      // The next run: no lock is left held, and it ends where one run ends.
      FaultSeam seam;
      seam.SetTime(kNow);
      operation.run(storage_);
      EXPECT_TRUE(SameFiles(fresh, Snapshot(host_.Path())))
          << "a second run did not end as one run does, or left a temporary file";
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace kavri

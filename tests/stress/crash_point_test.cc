// A process that ends in the middle of an operation, at each of the system
// calls the operation makes in turn (the fault seam ends it there, as a kill
// or a crash would, with nothing cleaned up): every file is left with its old
// contents or its new ones, and the next process that runs the operation
// finds no lock still held and ends with the files as one run would leave
// them, leftovers removed. The operations are those of
// support/storage_operations.h that write, and one of this test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/installation_files.h"
#include "storage/storage_fixture.h"
#include "support/child_process.h"
#include "support/fault_seam.h"
#include "support/storage_operations.h"
#include "support/writer_installation.h"

namespace kavri {
namespace test {
namespace {

constexpr int64_t kNow = 2000000000;

// The operations that write, and the proxy settings of the installation
// with one value changed: one INI write.
std::vector<StorageOperation> Operations() {
  std::vector<StorageOperation> operations;
  for (const StorageOperation& operation : StorageOperations()) {
    if (operation.writes) operations.push_back(operation);
  }
  operations.push_back({"SaveProxySettings of one new value: one INI write", true, false, false, "",
                        [](IClientStorage* storage, std::string*) {
                          ProxySettings settings = {};
                          strcpy(settings.ProxyIP, "new.test");
                          return storage->SaveProxySettings(&settings);
                        }});
  return operations;
}

// In a child: "<host directory>|<operation>|<call>": runs the operation
// until the process is ended at that call.
TEST(CrashPointChild, RunsUntilEnded) {
  const std::string task = ChildInstructions();
  if (task.empty()) GTEST_SKIP() << "runs as a child of the other tests";
  const size_t first = task.find('|');
  const size_t second = task.find('|', first + 1);
  SetHostExecutableFileName(task.substr(0, first) + SystemSeparator() + "host.exe");
  const StorageOperation operation = Operations()[std::stoul(task.substr(first + 1, second))];
  auto* storage = static_cast<IClientStorage*>(CreateComponent(kStorageComponentID, 5));
  ASSERT_NE(nullptr, storage);
  FaultSeam seam;
  seam.SetTime(kNow);
  seam.Reset();
  seam.EndProcessAt(std::stoul(task.substr(second + 1)));
  std::string result;
  operation.run(storage, &result);
  ADD_FAILURE() << "the operation ended before the call";
}

class CrashPointTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // The user's protection key, as a user has it who stored a password
    // before: each process ended on the way finds it, and makes the calls
    // the first run made.
    ProxySettings withPassword = {};
    strcpy(withPassword.ProxyUserPwd, "before");
    ASSERT_EQ(1, storage_->SaveProxySettings(&withPassword));
    MakeWriterInstallation(host_);
  }
};

TEST_F(CrashPointTest, AProcessEndedAtAnyCallLeavesEveryFileOldOrNew) {
  const Files initial = Snapshot(host_.Path());
  const std::vector<StorageOperation> operations = Operations();
  for (size_t which = 0; which < operations.size(); ++which) {
    const StorageOperation& operation = operations[which];
    SCOPED_TRACE(operation.name);
    Restore(host_.Path(), initial);
    std::string result;
    size_t calls = 0;
    Files fresh;
    {
      FaultSeam seam;
      seam.SetTime(kNow);
      ASSERT_EQ(1, operation.run(storage_, &result));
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
      ExpectWholeAfterEndedWriter(host_);

      // The next run: no lock is left held, and it ends where one run ends.
      FaultSeam seam;
      seam.SetTime(kNow);
      operation.run(storage_, &result);
      EXPECT_TRUE(SameFiles(fresh, Snapshot(host_.Path())))
          << "a second run did not end as one run does, or left a temporary file";
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace kavri

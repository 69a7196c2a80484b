// The storage operations allocate no memory: every allocation of the
// program is counted, and each operation must leave the count as it was.
#include "storage/client_storage.h"
#include "storage/storage_fixture.h"
#include "support/allocation_counter.h"
#include "support/debug_capture.h"

namespace kavri {
namespace test {
namespace {

class StorageAllocationTest : public StorageTest {
 protected:
  template <class Operation>
  int64_t AllocationsOf(Operation operation) {
    int64_t before = AllocationCount();
    operation();
    return AllocationCount() - before;
  }
};

TEST_F(StorageAllocationTest, OperationsAllocateNothing) {
  std::string file;
  for (uint32_t i = 0; i < 10; ++i) file += Record(20000 + i, 100 + i, 1, "data");
  WriteAccounts(file);
  MakeDirectory(host_.PathOf("Config/Users/20003"));
  WriteFileBytes(host_.PathOf("Config/Users/20003/Config.ini"), "[LoginSet]\r\nIfIncog=1\r\n");

  AccountList list = {};
  uint32_t last = 0;
  AccountInfo existing = Account(20005, 1, 3, "x");
  AccountInfo fresh = Account(40000, 0, 1, "y");
  // Once first, so that what the system sets up on a first use is not counted.
  storage_->GetAccountList(&list);
  storage_->SaveAccount(&existing);

  EXPECT_EQ(0, AllocationsOf([&] { storage_->GetAccountList(&list); }));
  EXPECT_EQ(0, AllocationsOf([&] { storage_->GetLastUin(&last); }));
  EXPECT_EQ(0, AllocationsOf([&] { storage_->SaveAccount(&existing); }));
  EXPECT_EQ(0, AllocationsOf([&] { storage_->SaveAccount(&fresh); }));  // evicts and appends
  EXPECT_EQ(0, AllocationsOf([&] { storage_->RemoveAccount(20005); }));
  EXPECT_EQ(0, AllocationsOf([&] { storage_->RemoveAccount(99999); }));
  EXPECT_EQ(9u, Listed().size());
}

// An error line is formatted in buffers of the call, with lines switched on.
TEST_F(StorageAllocationTest, EmittingALineAllocatesNothing) {
  std::string registry = host_.PathOf("kavri.ini");
  WriteFileBytes(registry, "[4]\r\nOutputDebugString=V\r\n");
  SetDLLRegistry(registry.c_str());
  IClientStorage* logging = Create();
  SetDLLRegistry(nullptr);
  CClientStorage* storage = static_cast<CClientStorage*>(logging);
  ComponentLogger& logger = storage->Logger();
  ASSERT_EQ(1, logger.GetSettings().DebugV);
  {
    DebugCapture capture;  // catching the lines allocates, so it is not counted
    logger.LogError("%s %d", "an error", 1);
    EXPECT_NE(std::string::npos, capture.Text().find("Error_NoPrefix an error 1\n"));
  }
  EXPECT_EQ(0, AllocationsOf([&] { logger.LogError("%s %d", "an error", 2); }));
  char tooSmall[4];
  EXPECT_EQ(0,
            AllocationsOf([&] { storage->SmartStringFormat(tooSmall, 4, 0, "%s", "overflow"); }));
  logging->Release();
}

}  // namespace
}  // namespace test
}  // namespace kavri

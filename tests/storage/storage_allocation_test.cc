// The storage operations allocate no memory: every allocation of the
// program is counted, and each operation must leave the count as it was.
#include <atomic>
#include <cstdlib>
#include <new>

#include "storage/client_storage.h"
#include "storage/storage_fixture.h"
#include "support/debug_capture.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// The replacements hand out malloc's memory and give it back with free; GCC
// cannot tell that they pair up.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

#if defined(__GLIBC__)
// The C library's allocations too (a FILE, a buffer of the runtime).
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* malloc(std::size_t size) {
  ++g_allocations;
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
  ++g_allocations;
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* memory, std::size_t size) {
  ++g_allocations;
  return __libc_realloc(memory, size);
}
#endif

namespace kavri {
namespace test {
namespace {

class StorageAllocationTest : public StorageTest {
 protected:
  template <class Operation>
  long AllocationsOf(Operation operation) {
    long before = g_allocations.load();
    operation();
    return g_allocations.load() - before;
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
  ComponentLogger& logger = storage->Logger;
  ASSERT_EQ(1, logger.DebugV);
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

// The module's shared state under threads; meant for the ThreadSanitizer
// build, and a plain consistency check elsewhere.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kavri/exports.h"
#include "runtime/live_component_registry.h"
#include "runtime/registry_file_path.h"
#include "support/debug_capture.h"
#include "support/probe_component.h"
#include "support/test_files.h"

namespace kavri {
namespace {

// Four threads make and release 300 components each, so 1200 records enter and leave the one
// registry while it is in use elsewhere.
TEST(RuntimeThreadsTest, ThreadsCreateAndReleaseComponentsAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 300; ++i) {
        IComponent* component = CreateComponent(test::kProbeComponentID, static_cast<uint32_t>(t));
        ASSERT_NE(nullptr, component);
        component->Release();
      }
    });
  }
  // The report has to wait for the joins; before them, components still in use would count as
  // leaks.
  for (std::thread& thread : threads) thread.join();
  test::DebugCapture capture;
  ReportLeakedComponents();
  EXPECT_EQ("", capture.Text());
}

TEST(RuntimeThreadsTest, ReaderNeverSeesHalfAPathWhileSetDLLRegistryRewritesIt) {
  test::TempDirectory directory;
  const std::string shortPath = directory.PathOf("a.ini");
  // The names differ in length and letters, so a mixture of both paths equals neither. Both files
  // are created because SetDLLRegistry keeps the old path when a file is missing.
  const std::string longPath = directory.PathOf(std::string(120, 'b') + ".ini");
  test::WriteFileBytes(shortPath, "");
  test::WriteFileBytes(longPath, "");
  SetDLLRegistry(shortPath.c_str());

  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) SetDLLRegistry((i % 2 ? shortPath : longPath).c_str());
    stop = true;
  });
  int torn = 0;
  int reads = 0;
  // The second condition forces at least one read even if the writer finishes before this loop
  // starts.
  while (!stop || reads == 0) {
    char path[kPathBufferSize];
    ReadRegistryFilePath(path);
    if (path != shortPath && path != longPath) ++torn;
    ++reads;
  }
  writer.join();
  EXPECT_EQ(0, torn) << "of " << reads << " reads";
}

}  // namespace
}  // namespace kavri

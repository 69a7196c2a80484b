// A real load and unload of a build of the module, as a host does it: the
// leak report at unload, and the exports looked up by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "kavri/exports.h"
#include "support/debug_capture.h"
#include "support/module_loader.h"
#include "support/test_files.h"
#if !defined(_WIN32)
#include "tool/run_program.h"
#endif

namespace kavri {
namespace {

// Loads real builds of the module, calls the exports found by name, and compares what the module
// writes when it is unloaded. The in-process tests start their capture just before Unload, because
// the report is written during that call. Outside Windows, a last test runs small host programs
// that end with the module still loaded and reads the report from their error output.
constexpr ComponentID kProbeComponentID = 9;

std::string ModulePath() {
  return test::ProgramDirectory() + test::SystemSeparator() +
         test::ModuleFileName("kavri_test_module");
}

std::string LowerHex(const void* pointer) {
  // Two digits for each byte and one place for the terminating zero. The width is fixed, so with
  // 4-byte pointers 0x1a2b becomes "00001a2b".
  char text[2 * sizeof(void*) + 1];
  snprintf(text, sizeof text, "%0*llx", static_cast<int>(2 * sizeof(void*)),
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
  return text;
}

class ModuleUnloadTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests use both function
  // pointers unchecked. The pointers lead into the module and must not be called after Unload.
  void SetUp() override {
    module_.reset(new test::LoadedModule(ModulePath()));
    ASSERT_TRUE(module_->IsLoaded()) << ModulePath();
    create_ = reinterpret_cast<CreateComponentFunction>(module_->Find("CreateComponent"));
    set_registry_ = reinterpret_cast<SetDLLRegistryFunction>(module_->Find("SetDLLRegistry"));
    ASSERT_NE(nullptr, create_);
    ASSERT_NE(nullptr, set_registry_);
  }

  std::unique_ptr<test::LoadedModule> module_;
  CreateComponentFunction create_ = nullptr;
  SetDLLRegistryFunction set_registry_ = nullptr;
};

TEST_F(ModuleUnloadTest, ComponentsNeverReleasedAreReportedAtUnloadInAddressOrder) {
  IComponent* first = create_(kProbeComponentID, 7);
  // The largest 32-bit creator shows that the report prints the identifier as unsigned, in eight
  // digits: ffffffff.
  IComponent* second = create_(kProbeComponentID, 0xFFFFFFFFu);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
#if defined(__SANITIZE_ADDRESS__)
  // Leaked on purpose: the unload reports them and leaves them alone.
  __lsan_ignore_object(first);
  __lsan_ignore_object(second);
#endif
  // Compared as integers, because the language does not specify the order of < between pointers to
  // unrelated objects.
  IComponent* low = std::min(first, second, [](IComponent* a, IComponent* b) {
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
  });
  IComponent* high = low == first ? second : first;
  // Runs after the unload, when the components' code may be gone, so it compares and prints the
  // pointers without calling anything through them.
  auto line = [&](IComponent* component) {
    return "Kavri[Error]:ComponentID:0x00000009 CreatorID:0x" +
           std::string(component == first ? "00000007" : "ffffffff") + " Pointer:0x" +
           LowerHex(component) + "\n";
  };
  const std::string rule =
      "Kavri[Error]:=================================================================\n";

  test::DebugCapture capture;
  EXPECT_TRUE(module_->Unload());
  EXPECT_EQ((std::vector<std::string>{rule, "Kavri[Error]:Found leak Kavri components. Count:2\n",
                                      line(low), line(high), rule}),
            capture.Lines());
}

TEST_F(ModuleUnloadTest, CreatedAndReleasedComponentLeavesNothingToReport) {
  EXPECT_EQ(0, set_registry_(nullptr));
  IComponent* component = create_(kProbeComponentID, 1);
  ASSERT_NE(nullptr, component);
  EXPECT_EQ(kProbeComponentID, component->GetComponentID());
  component->Release();
  test::DebugCapture capture;
  EXPECT_TRUE(module_->Unload());
  EXPECT_EQ("", capture.Text());
}

TEST(StorageModuleUnloadTest, LeakedStorageComponentIsReportedWithItsIdentifiers) {
  test::LoadedModule module(test::ProgramDirectory() + test::SystemSeparator() +
                            test::ModuleFileName("kavri_storage"));
  ASSERT_TRUE(module.IsLoaded());
  auto create = reinterpret_cast<CreateComponentFunction>(module.Find("CreateComponent"));
  ASSERT_NE(nullptr, create);
  IComponent* released = create(4, 1);
  IComponent* leaked = create(4, 7);
  ASSERT_NE(nullptr, released);
  ASSERT_NE(nullptr, leaked);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_ignore_object(leaked);
#endif
  // The constant belongs to the component and not to its creator: the C host creates the same
  // component with creator 77 and also expects 1.
  EXPECT_EQ(4, released->GetComponentID());
  EXPECT_EQ(1, released->GetComponentConstant());
  released->Release();
  test::DebugCapture capture;
  EXPECT_TRUE(module.Unload());
  // Searching for both lines as one string demands that the record directly follows the count.
  // Count 1 with creator 7 shows that the released component, made by creator 1, has left the
  // registry.
  EXPECT_NE(
      std::string::npos,
      capture.Text().find("Kavri[Error]:Found leak Kavri components. Count:1\n"
                          "Kavri[Error]:ComponentID:0x00000004 CreatorID:0x00000007 Pointer:0x" +
                          LowerHex(leaked) + "\n"));
}

#if !defined(_WIN32)
// The leak report runs whole, and the process ends well, however the host
// ends: it used to walk freed records (and crash) when exit() ran the static
// destructors before the unload step.
TEST(ModuleExitTest, LeakReportRunsWholeWhenTheHostEndsWithTheModuleLoaded) {
  const std::string directory = test::ProgramDirectory() + test::SystemSeparator();
  const std::string module = directory + test::ModuleFileName("kavri_storage");
  const struct {
    const char* host;
    // The loading host needs the word "load" and the module's path. The linked host has the module
    // from its start and takes no arguments.
    std::vector<std::string> args;
  } kCases[] = {
      {"leaking_loading_host", {"load", module}},
      {"leaking_linked_host", {}},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.host);
    test::TempDirectory scratch;
    test::ProgramRun run =
        test::RunProgram(directory + testCase.host, testCase.args, "", scratch.Path());
    EXPECT_EQ(0, run.exitCode) << run.err;
    const std::string rule =
        "Kavri[Error]:=================================================================\n";
    // Position 0 means that nothing was written ahead of the report. The match stops at "0x"
    // because the address belongs to another process and cannot be known here.
    EXPECT_EQ(0u, run.err.find(rule + "Kavri[Error]:Found leak Kavri components. Count:1\n"
                                      "Kavri[Error]:ComponentID:0x00000004 CreatorID:0x00000007 "
                                      "Pointer:0x"))
        << run.err;
    // The last rule must end exactly where the output ends, so a report cut short fails. The
    // opening rule cannot pass for the closing one, since the check above requires text behind it.
    EXPECT_EQ(run.err.size() - rule.size(), run.err.rfind(rule)) << run.err;
  }
}
#endif

}  // namespace
}  // namespace kavri

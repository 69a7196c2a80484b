// The release protocol of the component base.
#include "component/component_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/debug_out.h"
#include "runtime/live_component_registry.h"
#include "support/debug_capture.h"

namespace kavri {
namespace {

// Checks the order in which CComponentBase takes a component down on Release, and how the object
// looks to a host that calls it by slot. TestComponent and the HeldProbe inside it append to one
// event list through g_events, which the fixture points at its own vector during a test.
// IsRecorded reads the registry's leak report, so an event can tell whether the record still
// existed at that step. Unless it is busy, a component destroys itself in Release, so a test may
// use its address afterwards but not the object.
class ITestInterface : public IComponent {
 public:
  virtual int32_t Value() = 0;  // slot 3

 protected:
  ~ITestInterface() = default;
};

std::vector<std::string>* g_events = nullptr;

// True when the live registry holds a record of the component, as the leak
// report shows it.
bool IsRecorded(IComponent* component) {
  // OnRelease and the probe get here while a test holds a capture of its own. The report has to
  // land in this inner capture, or the outer text expected to be empty would contain it.
  test::DebugCapture capture;
  ReportLeakedComponents();
  return capture.Text().find(FormatPointer(component, false).text) != std::string::npos;
}

// A held component that notes its release and whether its holder was still
// recorded at that moment.
class HeldProbe : public IComponent {
 public:
  explicit HeldProbe(IComponent* holder) : holder_(holder) {}
  ComponentID GetComponentID() override { return 0; }
  int32_t GetComponentConstant() override { return 0; }
  void Release() override {
    g_events->push_back(std::string("held released, holder recorded=") +
                        (IsRecorded(holder_) ? "1" : "0"));
  }

 private:
  IComponent* holder_;
};

class TestComponent : public CComponentBase<ITestInterface, 77, 5> {
 public:
  // The probe is a member, so it is destroyed before the base classes, and CConnectionHolder drops
  // whatever is still listed when it is destroyed. A component built with holdProbe set must
  // therefore end through Release, which empties the list while the probe still exists.
  explicit TestComponent(bool holdProbe) : probe_(this) {
    if (holdProbe) HeldComponents.push_back(&probe_);
  }
  ~TestComponent() override { g_events->push_back("destroyed"); }

  int32_t Value() override { return 42; }
  void OnRelease() override {
    g_events->push_back("OnRelease, recorded=" + std::string(IsRecorded(this) ? "1" : "0") +
                        " held=" + std::to_string(HeldComponents.size()));
  }

  void SetBusy(int32_t busy) { BusyCount = busy; }
  int32_t HeldFlag() const { return Held; }

 private:
  HeldProbe probe_;
};

class ComponentBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { g_events = &events_; }
  void TearDown() override { g_events = nullptr; }
  std::vector<std::string> events_;
};

TEST_F(ComponentBaseTest, ReportsItsIdentifiersAndTheInterfaceIsTheObjectItself) {
  auto* component = new TestComponent(false);
  EXPECT_EQ(77, component->GetComponentID());
  EXPECT_EQ(5, component->GetComponentConstant());
  EXPECT_EQ(42, component->Value());
  EXPECT_EQ(static_cast<void*>(component), static_cast<void*>(static_cast<IComponent*>(component)));
  RecordLiveComponent(component, 77, 0);
  component->Release();
}

TEST_F(ComponentBaseTest, ReleaseRunsTheHookThenDropsThenRemovesTheRecordThenDestroys) {
  auto* component = new TestComponent(true);
  RecordLiveComponent(component, 77, 0);
  test::DebugCapture capture;
  component->Release();
  EXPECT_EQ((std::vector<std::string>{"OnRelease, recorded=1 held=1",
                                      "held released, holder recorded=1", "destroyed"}),
            events_);
  EXPECT_EQ("", capture.Text());
  EXPECT_FALSE(IsRecorded(component));
}

TEST_F(ComponentBaseTest, BusyComponentSurvivesReleaseUntouched) {
  auto* component = new TestComponent(true);
  RecordLiveComponent(component, 77, 0);
  // A nonzero BusyCount makes Release turn back before the hook: no event, nothing dropped, the
  // record kept. The object is still alive, which is why its flag can be read after the call.
  component->SetBusy(1);
  component->Release();
  EXPECT_EQ(0, component->HeldFlag());
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(IsRecorded(component));

  component->SetBusy(0);
  component->Release();
  EXPECT_EQ("destroyed", events_.back());
  EXPECT_FALSE(IsRecorded(component));
}

TEST_F(ComponentBaseTest, ComponentWithoutARecordIsReportedAndDestroyedAllTheSame) {
  auto* component = new TestComponent(false);
  std::string pointer = FormatPointer(component, true).text;
  test::DebugCapture capture;
  component->Release();
  EXPECT_EQ(
      "Kavri[Error]: To remove a component not exist\n"
      "Kavri[Error]: IComponent* = 0x" +
          pointer + "\n",
      capture.Text());
  EXPECT_EQ("destroyed", events_.back());
}

// Without a debugger the broken invariant raises nothing: a break would end
// the host process. The destruction completes.
TEST_F(ComponentBaseTest, DestroyingAComponentStillHeldCarriesOnWithoutADebugger) {
  // The events show that deleting through this base pointer reaches the TestComponent destructor.
  // There is no OnRelease entry, because the hook belongs to Release and not to destruction.
  CConnectionHolder* holder = new TestComponent(false);
  delete holder;
  EXPECT_EQ((std::vector<std::string>{"destroyed"}), events_);
}

// The host calls by slot, as the public header's C declarations say (on
// 32-bit x86 a thiscall, made as __fastcall): slot 3 is the interface's own
// first operation and slot 4 the release hook.
TEST_F(ComponentBaseTest, InterfaceSlotsComeFirstAndTheHookRightBehindThem) {
  auto* component = new TestComponent(false);
  RecordLiveComponent(component, 77, 0);
  // Declared ahead because the signatures in Slots name it, while its own definition needs Slots.
  struct TestInterface;
  struct Slots {
    KavriIComponentSlots component;
    int32_t(KAVRI_SLOT* First)(KAVRI_SLOT_SELF(TestInterface));
    void(KAVRI_SLOT* OnRelease)(KAVRI_SLOT_SELF(TestInterface));
  };
  struct TestInterface {
    const Slots* slots;
  };
  // Both casts reuse the object's address unchanged, which holds only while the interface sits at
  // the very start of the object.
  auto* host = reinterpret_cast<TestInterface*>(component);
  auto* root = reinterpret_cast<KavriIComponent*>(component);
  EXPECT_EQ(77, root->slots->GetComponentID(KAVRI_SLOT_THIS(root)));
  EXPECT_EQ(5, root->slots->GetComponentConstant(KAVRI_SLOT_THIS(root)));
  EXPECT_EQ(42, host->slots->First(KAVRI_SLOT_THIS(host)));
  // Called directly, the hook only logs. The record and the object remain, so Release is still
  // needed below.
  host->slots->OnRelease(KAVRI_SLOT_THIS(host));
  EXPECT_EQ("OnRelease, recorded=1 held=0", events_.back());
  root->slots->Release(KAVRI_SLOT_THIS(root));
  EXPECT_EQ("destroyed", events_.back());
}

}  // namespace
}  // namespace kavri

// Giving up held components and connections.
#include "component/connection_holder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kavri {
namespace {

// Checks how CConnectionHolder gives up what it holds, whether asked to or on destruction. Holder
// makes the two containers public so that tests can fill them directly. FakeComponent and
// FakeSource look back into that holder when they are called and write what they find to a shared
// event list, so a bare "release a" means that a had already left both containers. Release on a
// fake only logs, and the fake stays valid afterwards.
class Holder : public CConnectionHolder {
 public:
  using CConnectionHolder::Connections;
  using CConnectionHolder::HeldComponents;
};

// A held component that writes its release, and what its holder still had of
// it at that moment, into the shared event list.
class FakeComponent final : public IComponent {
 public:
  FakeComponent(std::string name, std::vector<std::string>* events, Holder* holder)
      : name_(std::move(name)), events_(events), holder_(holder) {}
  ComponentID GetComponentID() override { return 0; }
  int32_t GetComponentConstant() override { return 0; }
  const std::string& Name() const { return name_; }
  void Release() override {
    bool listed = false;
    // Goes through the whole list, so one leftover duplicate is enough: if {a, a} lost only its
    // first entry before the release, the event would read "release a listed".
    for (IComponent* held : holder_->HeldComponents) listed |= held == this;
    events_->push_back("release " + name_ + (listed ? " listed" : "") +
                       (holder_->Connections.count(this) ? " connected" : ""));
  }

 private:
  std::string name_;
  std::vector<std::string>* events_;
  Holder* holder_;
};

class FakeSource : public IConnectionSource {
 public:
  FakeSource(std::vector<std::string>* events, Holder* holder, IComponent* sink)
      : events_(events), holder_(holder), sink_(sink) {}
  int32_t Connect(IComponent*, int32_t*) override { return 0; }
  int32_t Disconnect(int32_t cookie) override {
    events_->push_back("disconnect " + std::to_string(cookie) +
                       (holder_->Connections.count(sink_) ? " while connected" : ""));
    return 0;
  }

 private:
  std::vector<std::string>* events_;
  Holder* holder_;
  IComponent* sink_;
};

class ConnectionHolderTest : public ::testing::Test {
 protected:
  // The returned pointer stays valid as more fakes are made, since a growing vector moves the
  // unique_ptrs and not the components.
  FakeComponent* Make(const std::string& name) {
    fakes_.emplace_back(new FakeComponent(name, &events_, &holder_));
    return fakes_.back().get();
  }

  std::vector<std::string> events_;
  // Members are destroyed in reverse order, so the fakes go before the holder, which drops what it
  // still lists when destroyed. A test that uses Make must leave both containers empty.
  Holder holder_;
  std::vector<std::unique_ptr<FakeComponent>> fakes_;
};

TEST_F(ConnectionHolderTest, EmptyContainersDropNothing) {
  holder_.DropAll();
  EXPECT_TRUE(events_.empty());
}

TEST_F(ConnectionHolderTest, ComponentListedTwiceIsReleasedOnce) {
  FakeComponent* a = Make("a");
  holder_.HeldComponents = {a, a};
  holder_.DropAll();
  EXPECT_EQ((std::vector<std::string>{"release a"}), events_);
  EXPECT_TRUE(holder_.HeldComponents.empty());
}

TEST_F(ConnectionHolderTest, ComponentInBothIsDisconnectedThenReleasedOnceInTheFirstPass) {
  FakeComponent* a = Make("a");
  FakeSource source(&events_, &holder_, a);
  holder_.HeldComponents = {a};
  // The second value is the cookie handed to Disconnect and the third is the source it is called
  // on. The entry must still be present during that call and gone by the release.
  holder_.Connections[a] = ConnectionEntry{0, 31, &source};
  holder_.DropAll();
  EXPECT_EQ((std::vector<std::string>{"disconnect 31 while connected", "release a"}), events_);
  EXPECT_TRUE(holder_.Connections.empty());
}

TEST_F(ConnectionHolderTest, EntryWithoutCookieOrSourceIsErasedWithoutDisconnect) {
  FakeComponent* a = Make("a");
  FakeComponent* b = Make("b");
  FakeSource source(&events_, &holder_, a);
  // One entry has a source but cookie 0, the other cookie 9 but no source. Disconnect needs both,
  // yet each component is still released.
  holder_.Connections[a] = ConnectionEntry{0, 0, &source};
  holder_.Connections[b] = ConnectionEntry{0, 9, nullptr};
  holder_.DropAll();
  ASSERT_EQ(2u, events_.size());
  // Only the start of each event is compared, because the order follows the addresses and those
  // depend on the heap.
  for (const std::string& event : events_) EXPECT_EQ(0u, event.find("release "));
  EXPECT_TRUE(holder_.Connections.empty());
}

TEST_F(ConnectionHolderTest, ListedComponentsGoFirstInListOrderThenConnectionsByAddress) {
  FakeComponent* fakes[4] = {Make("p"), Make("q"), Make("r"), Make("s")};
  // After sorting, an index stands for a place in address order, wherever the heap put the fakes.
  std::sort(std::begin(fakes), std::end(fakes), PointerOrder());
  // The list pass releases 2, then 0, and skips the second 2. Releasing 0 also removes its
  // connection, so the second pass finds only 1 and 3 and takes them by address, although 3 was
  // inserted first.
  holder_.HeldComponents = {fakes[2], fakes[0], fakes[2]};
  holder_.Connections[fakes[3]] = ConnectionEntry{};
  holder_.Connections[fakes[1]] = ConnectionEntry{};
  holder_.Connections[fakes[0]] = ConnectionEntry{};
  holder_.DropAll();
  // Each is detached from both containers before its release.
  EXPECT_EQ(
      (std::vector<std::string>{"release " + fakes[2]->Name(), "release " + fakes[0]->Name(),
                                "release " + fakes[1]->Name(), "release " + fakes[3]->Name()}),
      events_);
}

TEST_F(ConnectionHolderTest, DropComponentNullsTheVariableAndRefusesNull) {
  FakeComponent* a = Make("a");
  holder_.HeldComponents = {a};
  IComponent* variable = a;
  EXPECT_EQ(1, holder_.DropComponent(variable));
  EXPECT_EQ(nullptr, variable);
  EXPECT_EQ(0, holder_.DropComponent(variable));
  EXPECT_EQ((std::vector<std::string>{"release a"}), events_);
}

TEST_F(ConnectionHolderTest, RemoveConnectionOfNullOrUnknownChangesNothing) {
  FakeComponent* a = Make("a");
  FakeComponent* b = Make("b");
  holder_.Connections[a] = ConnectionEntry{};
  // Removing a connection never releases the component, so the event list stays empty even after
  // the successful call below.
  EXPECT_EQ(0, holder_.RemoveConnection(nullptr));
  EXPECT_EQ(0, holder_.RemoveConnection(b));
  EXPECT_EQ(1u, holder_.Connections.size());
  EXPECT_EQ(1, holder_.RemoveConnection(a));
  EXPECT_TRUE(holder_.Connections.empty());
  EXPECT_TRUE(events_.empty());
}

TEST_F(ConnectionHolderTest, DestructionDropsWhatIsLeft) {
  // The list and the component are locals here because both must outlive the holder, which is
  // deleted inside the test.
  std::vector<std::string> events;
  auto* holder = new Holder;
  FakeComponent a("a", &events, holder);
  holder->HeldComponents = {&a};
  delete holder;
  EXPECT_EQ((std::vector<std::string>{"release a"}), events);
}

}  // namespace
}  // namespace kavri

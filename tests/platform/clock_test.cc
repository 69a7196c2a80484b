// The seconds a save stores agree with the C library's time(), which a host
// compares them with: never ahead of it, at the turn of a second too.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "platform/platform.h"

namespace kavri {
namespace {

TEST(ClockTest, UnixTimeKeepsToTheSecondsOfTime) {
  // Long enough to pass the turn of a second at least once.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1100);
  int64_t outside = 0;
  int64_t calls = 0;
  while (std::chrono::steady_clock::now() < end) {
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    const int64_t now = platform::CurrentUnixTime();
    const int64_t after = static_cast<int64_t>(std::time(nullptr));
    if (now < before || now > after) ++outside;
    ++calls;
  }
  EXPECT_EQ(0, outside) << "of " << calls << " readings";
}

}  // namespace
}  // namespace kavri

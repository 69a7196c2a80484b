#include "progress.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "host_system.h"

namespace kavri {
namespace tool {

namespace {

// Work on more bytes than this, or that has run for longer than a second,
// is long enough to say how far it has come; ten times a second at most.
constexpr uint64_t kLongWorkBytes = 64ull << 20;
constexpr auto kLongWorkTime = std::chrono::seconds(1);
constexpr auto kShowEvery = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(std::string what, uint64_t total)
    : what_(std::move(what)),
      total_(total),
      terminal_(!what_.empty() && StandardErrorIsTerminal()),
      start_(std::chrono::steady_clock::now()),
      shown_(start_ - kShowEvery) {}

Progress::~Progress() {
  if (lineLength_ == 0) return;
  std::cerr << '\r' << std::string(lineLength_, ' ') << '\r' << std::flush;
}

void Progress::Advance(uint64_t done) {
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - shown_ < kShowEvery) return;
  if (total_ <= kLongWorkBytes && now - start_ < kLongWorkTime) return;
  shown_ = now;
  Show(done);
}

void Progress::Show(uint64_t done) {
  const uint64_t percent = total_ == 0 ? 100 : done * 100 / total_;
  std::string line = "kavri-storage: " + what_ + ": " + std::to_string(percent) + "% (" +
                     std::to_string(done >> 20) + " of " + std::to_string(total_ >> 20) + " MiB)";
  const size_t length = line.size();
  if (length < lineLength_) line += std::string(lineLength_ - length, ' ');
  std::cerr << '\r' << line << std::flush;
  lineLength_ = std::max(lineLength_, length);
}

}  // namespace tool
}  // namespace kavri

// How far long work has come, shown on standard error when that is a
// terminal, and nowhere else: never in a pipe, a file or the JSON a command
// writes.
#ifndef KAVRI_TOOLS_PROGRESS_H_
#define KAVRI_TOOLS_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace kavri {
namespace tool {

class Progress {
 public:
  // `what` is the work ("reading Config/Account.cfg"; "": nothing is
  // shown), `total` its bytes.
  Progress(std::string what, uint64_t total);
  // Takes the line away again.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` of the total bytes are done.
  void Advance(uint64_t done);

 private:
  void Show(uint64_t done);

  std::string what_;
  uint64_t total_;
  bool terminal_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point shown_;
  size_t lineLength_ = 0;
};

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_PROGRESS_H_

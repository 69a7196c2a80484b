// Runs the contenders of one benchmark in turn, call for call, and reports
// each one's own wall time per call (the median of its calls) and heap
// allocations per call as counters: a neighbour's build that slows the
// machine for a while slows all of them alike, so their ratio holds where
// times measured in separate runs would not; and a call that the system
// set aside for other work does not move a median as it moves a mean.
#ifndef KAVRI_BENCH_MEASURE_H_
#define KAVRI_BENCH_MEASURE_H_

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace kavri {
namespace bench {

struct Contender {
  std::string name;
  // Runs before every call, untimed and its allocations not counted (puts
  // back a file the call changes); may be empty.
  std::function<bool()> prepare;
  // The call measured; false when it did not do what it should, which ends
  // the benchmark with an error.
  std::function<bool()> call;
};

// The counters of contender `name`: seconds per call (the median), and
// allocations per call (the mean).
std::string TimeCounter(const std::string& name);
std::string AllocationsCounter(const std::string& name);

// Every iteration calls each contender once, in an order that goes through
// every permutation in turn, so that none is always first (cold caches) or
// always after the same other (a file system still busy with its writes).
// The iteration's time is the sum of the calls' times: register the
// benchmark with UseManualTime().
void Interleave(benchmark::State& state, const std::vector<Contender>& contenders);

// The least time per repetition of a benchmark whose calls flush files to
// disk: a flush takes milliseconds, and their times spread widely.
constexpr double kFlushingMinTime = 0.5;

// A directory to run the INI comparison in, with a word for the table.
struct Place {
  std::string name;  // "disk", "memory"
  std::string parent;
  bool flushes;  // a flush there reaches a disk
};

// The host directory of the storage benchmarks: one for the whole run, since
// the module may find its host directory once per process.
class Installation;

void RegisterStorageBenchmarks(const Installation& installation);
void RegisterAccountListBenchmarks(const Installation& installation);
void RegisterIniBenchmarks(const std::vector<Place>& places);
void RegisterLoadBenchmarks();

}  // namespace bench
}  // namespace kavri

#endif  // KAVRI_BENCH_MEASURE_H_

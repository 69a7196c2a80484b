// Runs a benchmark's timed loop and reports the heap allocations per call as
// the counter "allocs/op". Work done with the timer paused (restoring a file)
// is left out of the count as it is of the time.
#ifndef KAVRI_BENCH_MEASURE_H_
#define KAVRI_BENCH_MEASURE_H_

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/allocation_counter.h"

namespace kavri {
namespace bench {

constexpr char kAllocationsCounter[] = "allocs/op";

// `setup` runs before every call with the timer paused; `operation` returns
// false when the call did not do what it should, which ends the benchmark
// with an error.
template <class Setup, class Operation>
void MeasureWithSetup(benchmark::State& state, Setup setup, Operation operation) {
  int64_t excluded = 0;
  const int64_t start = test::AllocationCount();
  for (auto _ : state) {
    state.PauseTiming();
    const int64_t before = test::AllocationCount();
    setup();
    excluded += test::AllocationCount() - before;
    state.ResumeTiming();
    if (!operation()) {
      state.SkipWithError("the operation failed");
      break;
    }
  }
  const int64_t allocations = test::AllocationCount() - start - excluded;
  state.counters[kAllocationsCounter] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

template <class Operation>
void Measure(benchmark::State& state, Operation operation) {
  const int64_t start = test::AllocationCount();
  for (auto _ : state) {
    if (!operation()) {
      state.SkipWithError("the operation failed");
      break;
    }
  }
  const int64_t allocations = test::AllocationCount() - start;
  state.counters[kAllocationsCounter] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

// A directory to run the INI comparison in, with a word for the table.
struct Place {
  std::string name;  // "disk", "memory"
  std::string parent;
};

void RegisterStorageBenchmarks();
void RegisterIniBenchmarks(const std::vector<Place>& places);

}  // namespace bench
}  // namespace kavri

#endif  // KAVRI_BENCH_MEASURE_H_

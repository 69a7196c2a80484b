/*
 * Times competing calls within one benchmark run and turns the samples into counters. Interleave
 * keeps a list of times and an allocation total per contender, indexed by its place in
 * `contenders`, so the changing call order does not mix them up. A failed preparation or call ends
 * the run through `failure`.
 */
#include "measure.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <numeric>

#include "support/allocation_counter.h"

namespace kavri {
namespace bench {

std::string TimeCounter(const std::string& name) { return name; }

std::string AllocationsCounter(const std::string& name) { return name + " allocs"; }

namespace {

double Median(std::vector<double>* samples) {
  // Empty when the run failed before this contender's first completed call.
  if (samples->empty()) return 0;
  auto middle = samples->begin() + static_cast<std::ptrdiff_t>(samples->size() / 2);
  // Reorders the samples; an even count gives the upper middle, so four samples give the third
  // smallest.
  std::nth_element(samples->begin(), middle, samples->end());
  return *middle;
}

}  // namespace

void Interleave(benchmark::State& state, const std::vector<Contender>& contenders) {
  using Clock = std::chrono::steady_clock;
  const size_t count = contenders.size();
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::vector<std::vector<double>> seconds(count);
  std::vector<int64_t> allocations(count, 0);
  std::string failure;
  for (auto _ : state) {
    double iteration = 0;
    for (size_t index : order) {
      const Contender& contender = contenders[index];
      if (contender.prepare && !contender.prepare()) {
        failure = contender.name + ": its files could not be put back";
        break;
      }
      const int64_t before = test::AllocationCount();
      const Clock::time_point start = Clock::now();
      const bool done = contender.call();
      const Clock::time_point end = Clock::now();
      // Added before push_back below, whose own allocations would otherwise count.
      allocations[index] += test::AllocationCount() - before;
      if (!done) {
        failure = contender.name + " failed";
        break;
      }
      const double took = std::chrono::duration<double>(end - start).count();
      seconds[index].push_back(took);
      iteration += took;
    }
    // The breaks above leave only the inner loop; this one ends the run.
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
    state.SetIterationTime(iteration);
    // After the last permutation it starts again from the first.
    std::next_permutation(order.begin(), order.end());
  }
  for (size_t i = 0; i < count; ++i) {
    state.counters[TimeCounter(contenders[i].name)] = Median(&seconds[i]);
    // Divided by the iterations: 30 allocations in 10 iterations show as 3.
    state.counters[AllocationsCounter(contenders[i].name)] =
        benchmark::Counter(static_cast<double>(allocations[i]), benchmark::Counter::kAvgIterations);
  }
}

}  // namespace bench
}  // namespace kavri

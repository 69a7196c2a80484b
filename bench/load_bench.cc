// The module's load cycle against a trivial library's, timed by a host
// process in C of their own (load_cycle.c) that the benchmark starts again
// and again: the first cycle of each process, as a host that starts pays it,
// and the later ones.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "measure.h"

extern char** environ;

namespace kavri {
namespace bench {

namespace {

// Cycles of each library per process: enough that starting the process is
// small beside them, which is not timed anyway.
constexpr int kCyclesPerProcess = 40;

// What one host process measured, in nanoseconds.
struct Times {
  long long moduleFirst = 0;
  long long trivialFirst = 0;
  long long moduleMedian = 0;
  long long trivialMedian = 0;
  long long moduleTotal = 0;
  long long trivialTotal = 0;
};

double Median(std::vector<double>* samples) {
  auto middle = samples->begin() + static_cast<std::ptrdiff_t>(samples->size() / 2);
  std::nth_element(samples->begin(), middle, samples->end());
  return *middle;
}

bool RunHost(bool moduleFirst, Times* times) {
  int output[2];
  if (pipe(output) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  std::string cycles = std::to_string(kCyclesPerProcess);
  std::string first = moduleFirst ? "1" : "0";
  char* arguments[] = {const_cast<char*>(KAVRI_BENCH_LOAD_CYCLE),
                       const_cast<char*>(KAVRI_BENCH_MODULE),
                       const_cast<char*>(KAVRI_BENCH_TRIVIAL_LIBRARY),
                       cycles.data(),
                       first.data(),
                       nullptr};
  pid_t child = 0;
  const bool started =
      posix_spawn(&child, KAVRI_BENCH_LOAD_CYCLE, &actions, nullptr, arguments, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  char text[128] = {};
  size_t used = 0;
  for (ssize_t got; used < sizeof text - 1 &&
                    (got = read(output[0], text + used, sizeof text - 1 - used)) > 0;) {
    used += static_cast<size_t>(got);
  }
  close(output[0]);
  int status = 0;
  if (!started || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return false;
  }
  return std::sscanf(text, "%lld %lld %lld %lld %lld %lld", &times->moduleFirst,
                     &times->trivialFirst, &times->moduleMedian, &times->trivialMedian,
                     &times->moduleTotal, &times->trivialTotal) == 6;
}

void LoadCycle(benchmark::State& state) {
  std::vector<double> moduleFirst;
  std::vector<double> trivialFirst;
  std::vector<double> module;
  std::vector<double> trivial;
  bool first = true;
  for (auto _ : state) {
    Times times;
    // Each library has the process's first cycle every other time.
    first = !first;
    if (!RunHost(first, &times)) {
      state.SkipWithError("the load cycle's host failed");
      break;
    }
    moduleFirst.push_back(static_cast<double>(times.moduleFirst) / 1e9);
    trivialFirst.push_back(static_cast<double>(times.trivialFirst) / 1e9);
    module.push_back(static_cast<double>(times.moduleMedian) / 1e9);
    trivial.push_back(static_cast<double>(times.trivialMedian) / 1e9);
    state.SetIterationTime(static_cast<double>(times.moduleTotal + times.trivialTotal) / 1e9);
  }
  // Seconds per cycle: the median of the hosts' first cycles, and of their
  // medians.
  if (!module.empty()) {
    state.counters[TimeCounter("module first")] = Median(&moduleFirst);
    state.counters[TimeCounter("trivial first")] = Median(&trivialFirst);
    state.counters[TimeCounter("module")] = Median(&module);
    state.counters[TimeCounter("trivial")] = Median(&trivial);
  }
}

}  // namespace

void RegisterLoadBenchmarks() {
  benchmark::RegisterBenchmark("load/cycle", LoadCycle)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace bench
}  // namespace kavri

// The module's load cycle against a trivial library's, timed by a host
// process of their own (load_cycle.cc) that the benchmark starts again and
// again.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "measure.h"

extern char** environ;

namespace kavri {
namespace bench {

namespace {

// Cycles of each library per process: enough that starting the process is
// small beside them, which is not timed anyway.
constexpr int kCyclesPerProcess = 40;

struct Times {
  long long module = 0;  // nanoseconds
  long long trivial = 0;
};

bool RunHost(Times* times) {
  int output[2];
  if (pipe(output) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  std::string cycles = std::to_string(kCyclesPerProcess);
  char* arguments[] = {const_cast<char*>(KAVRI_BENCH_LOAD_CYCLE),
                       const_cast<char*>(KAVRI_BENCH_MODULE),
                       const_cast<char*>(KAVRI_BENCH_TRIVIAL_LIBRARY), cycles.data(), nullptr};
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
  return std::sscanf(text, "%lld %lld", &times->module, &times->trivial) == 2;
}

void LoadCycle(benchmark::State& state) {
  Times total;
  for (auto _ : state) {
    Times times;
    if (!RunHost(&times)) {
      state.SkipWithError("the load cycle's host failed");
      break;
    }
    total.module += times.module;
    total.trivial += times.trivial;
    state.SetIterationTime(static_cast<double>(times.module + times.trivial) / 1e9);
  }
  // Seconds per cycle.
  const double cycles = static_cast<double>(state.iterations()) * kCyclesPerProcess;
  if (cycles > 0) {
    state.counters[TimeCounter("module")] = static_cast<double>(total.module) / 1e9 / cycles;
    state.counters[TimeCounter("trivial")] = static_cast<double>(total.trivial) / 1e9 / cycles;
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

// A host that loads a library, uses it and unloads it, again and again, and
// says how long that took: the module (dlopen, CreateComponent of the
// Storage component, Release, dlclose) and the trivial library (dlopen,
// dlsym and a call of its function, dlclose), in turn. It runs as a process
// of its own, started by the benchmark program, so that nothing the module
// needs is in memory before it loads it (the benchmark program has the
// module's code and its libraries linked in). Like the tool, it includes only
// the public headers.
//
//   kavri_bench_load_cycle MODULE TRIVIAL CYCLES
//
// prints, in nanoseconds, the median module cycle, the median trivial cycle,
// and the time of all module cycles and of all trivial cycles.
#include <dlfcn.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kavri/client_storage.h"
#include "kavri/exports.h"

namespace {

constexpr long kMostCycles = 1000;

int64_t Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool ModuleCycle(const char* path) {
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return false;
  auto create = reinterpret_cast<kavri::CreateComponentFunction>(dlsym(module, "CreateComponent"));
  kavri::IComponent* storage = create != nullptr ? create(kavri::kStorageComponentID, 1) : nullptr;
  if (storage != nullptr) storage->Release();
  return dlclose(module) == 0 && storage != nullptr;
}

bool TrivialCycle(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  auto function = reinterpret_cast<int (*)()>(dlsym(library, "KavriBenchTrivial"));
  const bool called = function != nullptr && function() == 1;
  return dlclose(library) == 0 && called;
}

const char* Reason() {
  const char* text = dlerror();
  return text != nullptr ? text : "no reason given";
}

// A library still in the process after dlclose would make every later cycle
// cost nothing.
bool Unloaded(const char* path) {
  void* still = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (still == nullptr) return true;
  dlclose(still);
  return false;
}

int Compare(const void* a, const void* b) {
  const int64_t x = *static_cast<const int64_t*>(a);
  const int64_t y = *static_cast<const int64_t*>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// The median cycle: one that the system set aside for other work does not
// move it.
int64_t Median(int64_t* times, long count) {
  std::qsort(times, static_cast<size_t>(count), sizeof *times, Compare);
  return times[count / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long cycles = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 0;
  if (cycles < 1 || cycles > kMostCycles) {
    std::fprintf(stderr, "usage: %s MODULE TRIVIAL CYCLES (1 to %ld)\n", argv[0], kMostCycles);
    return 2;
  }
  const char* module = argv[1];
  const char* trivial = argv[2];
  // A first cycle of each, not counted, fills the system's caches.
  if (!ModuleCycle(module) || !TrivialCycle(trivial) || !Unloaded(module) || !Unloaded(trivial)) {
    std::fprintf(stderr, "a cycle failed or left its library loaded: %s\n", Reason());
    return 1;
  }
  static int64_t moduleTimes[kMostCycles];
  static int64_t trivialTimes[kMostCycles];
  int64_t moduleTotal = 0;
  int64_t trivialTotal = 0;
  for (long cycle = 0; cycle < cycles; ++cycle) {
    // Each first every other time.
    for (int turn = 0; turn < 2; ++turn) {
      const bool moduleTurn = (turn == 0) == (cycle % 2 == 0);
      const int64_t start = Now();
      const bool done = moduleTurn ? ModuleCycle(module) : TrivialCycle(trivial);
      const int64_t took = Now() - start;
      if (!done) {
        std::fprintf(stderr, "a cycle failed: %s\n", Reason());
        return 1;
      }
      (moduleTurn ? moduleTimes : trivialTimes)[cycle] = took;
      (moduleTurn ? moduleTotal : trivialTotal) += took;
    }
  }
  std::printf("%lld %lld %lld %lld\n", static_cast<long long>(Median(moduleTimes, cycles)),
              static_cast<long long>(Median(trivialTimes, cycles)),
              static_cast<long long>(moduleTotal), static_cast<long long>(trivialTotal));
  return 0;
}

/* A host written in C, as a host with no C++ runtime of its own is: it loads
 * a library, uses it and unloads it, again and again, and says how long that
 * took. The module: dlopen, CreateComponent of the Storage component,
 * Release, dlclose; the trivial library: dlopen, dlsym and a call of its
 * function, dlclose. It runs as a process of its own, started by the
 * benchmark program, so that its first cycle of each finds nothing that the
 * library needs in memory: that first cycle is what a host pays when it
 * starts, the later ones what it pays when it loads the module again. Like
 * the tool, it includes only the public headers.
 *
 *   kavri_bench_load_cycle MODULE TRIVIAL CYCLES MODULE-FIRST
 *
 * MODULE-FIRST (0 or 1) says which library has the first cycle of the
 * process, which also pays for the loader's first dlopen. Prints, in
 * nanoseconds: the first module cycle, the first trivial cycle, the median
 * later module cycle, the median later trivial cycle, and the time of all
 * module cycles and of all trivial cycles. */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "kavri/client_storage.h"
#include "kavri/exports.h"

enum { kMostCycles = 1000 };

static int64_t Now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

static int ModuleCycle(const char* path) {
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) return 0;
  KavriCreateComponentFunction create =
      (KavriCreateComponentFunction)(uintptr_t)dlsym(module, "CreateComponent");
  KavriIComponent* storage = create != NULL ? create(KAVRI_STORAGE_COMPONENT_ID, 1) : NULL;
  if (storage != NULL) storage->slots->Release(KAVRI_SLOT_THIS(storage));
  return dlclose(module) == 0 && storage != NULL;
}

static int TrivialCycle(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) return 0;
  int (*function)(void) = (int (*)(void))(uintptr_t)dlsym(library, "KavriBenchTrivial");
  const int called = function != NULL && function() == 1;
  return dlclose(library) == 0 && called;
}

static const char* Reason(void) {
  const char* text = dlerror();
  return text != NULL ? text : "no reason given";
}

/* A library still in the process after dlclose would make every later cycle
 * cost nothing. */
static int Unloaded(const char* path) {
  void* still = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (still == NULL) return 1;
  dlclose(still);
  return 0;
}

static int Compare(const void* a, const void* b) {
  const int64_t x = *(const int64_t*)a;
  const int64_t y = *(const int64_t*)b;
  return x < y ? -1 : x > y ? 1 : 0;
}

/* The median cycle: one that the system set aside for other work does not
 * move it. */
static int64_t Median(int64_t* times, long count) {
  qsort(times, (size_t)count, sizeof *times, Compare);
  return times[count / 2];
}

/* One cycle of one library, timed; 0 when it failed. */
static int Timed(int moduleTurn, const char* module, const char* trivial, int64_t* took) {
  const int64_t start = Now();
  const int done = moduleTurn ? ModuleCycle(module) : TrivialCycle(trivial);
  *took = Now() - start;
  if (!done) fprintf(stderr, "a cycle failed: %s\n", Reason());
  return done;
}

int main(int argc, char** argv) {
  const long cycles = argc == 5 ? strtol(argv[3], NULL, 10) : 0;
  if (cycles < 1 || cycles > kMostCycles) {
    fprintf(stderr, "usage: %s MODULE TRIVIAL CYCLES (1 to %d) MODULE-FIRST\n", argv[0],
            kMostCycles);
    return 2;
  }
  const char* module = argv[1];
  const char* trivial = argv[2];
  const int moduleFirst = argv[4][0] == '1';
  int64_t first[2]; /* [module, trivial] */
  for (int turn = 0; turn < 2; ++turn) {
    const int moduleTurn = (turn == 0) == moduleFirst;
    if (!Timed(moduleTurn, module, trivial, &first[moduleTurn ? 0 : 1])) return 1;
  }
  if (!Unloaded(module) || !Unloaded(trivial)) {
    fprintf(stderr, "a cycle left its library loaded\n");
    return 1;
  }
  static int64_t moduleTimes[kMostCycles];
  static int64_t trivialTimes[kMostCycles];
  int64_t moduleTotal = first[0];
  int64_t trivialTotal = first[1];
  for (long cycle = 0; cycle < cycles; ++cycle) {
    /* Each first every other time. */
    for (int turn = 0; turn < 2; ++turn) {
      const int moduleTurn = (turn == 0) == (cycle % 2 == 0);
      int64_t took = 0;
      if (!Timed(moduleTurn, module, trivial, &took)) return 1;
      (moduleTurn ? moduleTimes : trivialTimes)[cycle] = took;
      *(moduleTurn ? &moduleTotal : &trivialTotal) += took;
    }
  }
  printf("%lld %lld %lld %lld %lld %lld\n", (long long)first[0], (long long)first[1],
         (long long)Median(moduleTimes, cycles), (long long)Median(trivialTimes, cycles),
         (long long)moduleTotal, (long long)trivialTotal);
  return 0;
}

// Counts every heap allocation of the benchmark program: operator new and,
// on glibc, malloc, calloc and realloc, whoever calls them (the module, the
// C library, libsodium, a peer library).
#ifndef KAVRI_BENCH_ALLOCATION_COUNTER_H_
#define KAVRI_BENCH_ALLOCATION_COUNTER_H_

#include <cstdint>

namespace kavri {
namespace bench {

// Allocations since the program started.
int64_t AllocationCount();

// True when malloc and its kin are counted too, not only operator new.
bool CountsCAllocations();

}  // namespace bench
}  // namespace kavri

#endif  // KAVRI_BENCH_ALLOCATION_COUNTER_H_

// Counts every heap allocation of the program that links it: operator new and,
// on glibc, malloc, calloc and realloc, whoever calls them (the module, the
// C library, libsodium, a peer library). Linked only into the programs that
// count: it replaces the program's allocation functions, which the
// sanitizers' allocators do not allow.
#ifndef KAVRI_TESTS_SUPPORT_ALLOCATION_COUNTER_H_
#define KAVRI_TESTS_SUPPORT_ALLOCATION_COUNTER_H_

#include <cstdint>

namespace kavri {
namespace test {

// Allocations since the program started.
int64_t AllocationCount();

}  // namespace test
}  // namespace kavri

#endif  // KAVRI_TESTS_SUPPORT_ALLOCATION_COUNTER_H_

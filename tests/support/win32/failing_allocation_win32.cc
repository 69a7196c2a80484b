// The module's allocation functions for the test build of the module, made
// to fail on purpose: allocations from the one numbered by the environment
// variable KAVRI_TEST_FAIL_ALLOCATION on (1: the first) give null, so that
// a host can see the module's out-of-memory paths.
#include <windows.h>

#include <cstdlib>
#include <new>

namespace {

long g_allocations = 0;

bool ShouldFail() {
  char text[16] = {};
  if (GetEnvironmentVariableA("KAVRI_TEST_FAIL_ALLOCATION", text, sizeof text) == 0) return false;
  long from = std::strtol(text, nullptr, 10);
  return from > 0 && ++g_allocations >= from;
}

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (ShouldFail()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

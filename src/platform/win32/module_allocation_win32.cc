// The module's allocation functions, in place of the C++ runtime's inside
// the DLL. The runtime's non-throwing operator new is made of the throwing
// one and a catch; in a 32-bit host that has loaded a libgcc_s_dw2-1.dll
// before the module, the module's unwind tables are registered with that
// copy, which does not find them, and the caught bad_alloc would end the
// process instead of giving null. These never raise an exception: the
// module only ever asks for memory with the non-throwing form.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

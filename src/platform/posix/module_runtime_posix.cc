// The C++ runtime functions that the library's code calls, in place of those
// of the static runtime archive that the library is linked with. The
// archive's non-throwing operator new is made of the throwing one and a
// catch, its guards throw on a recursive initialisation, and its pure virtual
// handler ends in std::terminate: each would bring the exception machinery
// in, whose emergency pool is allocated at every load and never freed at
// unload. The library raises no exception; these need none. The archive is
// left to give only what allocates nothing: the list and tree helpers, the
// type information classes and std::nothrow.
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/platform.h"

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

// One lock for every function-local static of the library: they are few and
// each is initialised once. It is not held while an initialisation runs, so
// that one may need another static or wait for a thread that does.
pthread_mutex_t guardLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t guardDone = PTHREAD_COND_INITIALIZER;

// The compiler's inline test reads the guard's first byte, with acquire
// order, and calls in only while it is 0; the second byte is ours.
unsigned char* Initialised(std::int64_t* guard) { return reinterpret_cast<unsigned char*>(guard); }

unsigned char* Running(std::int64_t* guard) { return reinterpret_cast<unsigned char*>(guard) + 1; }

}  // namespace

// 1: the caller initialises the static and then calls the release; 0: it is
// initialised already. A caller that finds another thread initialising it
// waits for that one.
extern "C" int __cxa_guard_acquire(std::int64_t* guard) {
  pthread_mutex_lock(&guardLock);
  while (*Running(guard) != 0) pthread_cond_wait(&guardDone, &guardLock);
  const bool initialise = __atomic_load_n(Initialised(guard), __ATOMIC_RELAXED) == 0;
  if (initialise) *Running(guard) = 1;
  pthread_mutex_unlock(&guardLock);
  return initialise ? 1 : 0;
}

extern "C" void __cxa_guard_release(std::int64_t* guard) {
  pthread_mutex_lock(&guardLock);
  __atomic_store_n(Initialised(guard), 1, __ATOMIC_RELEASE);
  *Running(guard) = 0;
  pthread_cond_broadcast(&guardDone);
  pthread_mutex_unlock(&guardLock);
}

// A call through an abstract base's table: a fault of the library's own (a
// slot called while a component's base is being built or taken down). It
// ends the process, as the runtime's handler would.
extern "C" void __cxa_pure_virtual() {
  kavri::platform::WriteDebugText("Kavri[Error]: a pure virtual function was called\n");
  std::abort();
}

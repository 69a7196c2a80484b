// The two functions that the compiler calls for copies and zeroed records,
// which the C runtime would give. Stated __cdecl: the compiler calls them so
// whatever the default convention of the host.
#include <stddef.h>

extern "C" void* __cdecl memset(void* destination, int value, size_t size) {
  unsigned char* bytes = static_cast<unsigned char*>(destination);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(value);
  return destination;
}

extern "C" void* __cdecl memcpy(void* destination, const void* source, size_t size) {
  unsigned char* to = static_cast<unsigned char*>(destination);
  const unsigned char* from = static_cast<const unsigned char*>(source);
  for (size_t i = 0; i < size; ++i) to[i] = from[i];
  return destination;
}

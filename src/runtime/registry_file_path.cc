#include "runtime/registry_file_path.h"

#include <atomic>
#include <cstdint>

namespace kavri {

namespace {

// A sequence lock: the writer makes the sequence odd, writes, and makes it
// even again; a reader copies between two even, equal readings of the
// sequence and otherwise copies again. Writers are already serialised by the
// module lock. The bytes are atomics, so that the overlapping copy that a
// reader throws away is not a data race, and are stored with release and
// loaded with acquire, so that a reader that saw a new byte also sees the odd
// sequence that came before it (no fences, which ThreadSanitizer cannot
// follow).
struct RegistryFilePath {
  std::atomic<uint32_t> Sequence;
  std::atomic<char> Text[kPathBufferSize];
};

RegistryFilePath g_registryFilePath;

}  // namespace

void StoreRegistryFilePath(const char* path) {
  uint32_t sequence = g_registryFilePath.Sequence.load(std::memory_order_relaxed);
  g_registryFilePath.Sequence.store(sequence + 1, std::memory_order_relaxed);
  size_t i = 0;
  for (; i + 1 < kPathBufferSize && path[i] != '\0'; ++i) {
    g_registryFilePath.Text[i].store(path[i], std::memory_order_release);
  }
  g_registryFilePath.Text[i].store('\0', std::memory_order_release);
  g_registryFilePath.Sequence.store(sequence + 2, std::memory_order_release);
}

void ReadRegistryFilePath(char* buffer) {
  for (;;) {
    uint32_t before = g_registryFilePath.Sequence.load(std::memory_order_acquire);
    if (before & 1u) continue;
    for (size_t i = 0; i < kPathBufferSize; ++i) {
      buffer[i] = g_registryFilePath.Text[i].load(std::memory_order_acquire);
      if (buffer[i] == '\0') break;
    }
    if (g_registryFilePath.Sequence.load(std::memory_order_relaxed) == before) break;
  }
  buffer[kPathBufferSize - 1] = '\0';
}

}  // namespace kavri

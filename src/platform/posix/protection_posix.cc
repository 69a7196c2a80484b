// Per-user data protection on POSIX: XChaCha20-Poly1305 (libsodium) under a
// key of 32 random bytes that only the user can read, in
// $XDG_CONFIG_HOME/kavri/protect.key (default ~/.config/kavri/). A protected
// value is the 24-byte nonce, then the ciphertext and its tag; the context
// is the associated data.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace kavri {
namespace platform {

const char kProtectionMarker[] = "$kavri$sodium1$";

namespace {

constexpr size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// The key's directory: $XDG_CONFIG_HOME/kavri, else ~/.config/kavri.
bool KeyDirectory(char* directory, size_t size, char* parent, size_t parentSize) {
  const char* config = getenv("XDG_CONFIG_HOME");
  int written;
  if (config != nullptr && config[0] == '/') {
    written = snprintf(parent, parentSize, "%s", config);
  } else {
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      const passwd* user = getpwuid(geteuid());
      home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr) return false;
    written = snprintf(parent, parentSize, "%s/.config", home);
  }
  if (written <= 0 || static_cast<size_t>(written) >= parentSize) return false;
  written = snprintf(directory, size, "%s/kavri", parent);
  return written > 0 && static_cast<size_t>(written) < size;
}

bool ReadAll(int fd, unsigned char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, buffer + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const unsigned char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t put = write(fd, buffer + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// Reads the key; a file anyone but its user could read or change, or of
// another size or kind, is refused.
bool ReadKey(int fd, unsigned char* key) {
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid() ||
      (status.st_mode & 077) != 0 || status.st_size != static_cast<off_t>(kKeySize)) {
    return false;
  }
  return ReadAll(fd, key, kKeySize);
}

// The user's key; created on the first protection when `create` is set.
bool LoadKey(unsigned char* key, bool create) {
  char directory[4096];
  char parent[4096];
  char path[4200];
  if (!KeyDirectory(directory, sizeof directory, parent, sizeof parent)) return false;
  snprintf(path, sizeof path, "%s/protect.key", directory);
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    bool loaded = ReadKey(fd, key);
    close(fd);
    return loaded;
  }
  if (errno != ENOENT || !create) return false;
  mkdir(parent, 0700);
  mkdir(directory, 0700);
  // The key is written whole under another name and then linked into place,
  // so that no process ever finds the file empty or half written, even one
  // killed while it writes; of two processes that create a key at once, the
  // second takes the first one's.
  char temporary[4300];
  snprintf(temporary, sizeof temporary, "%s.XXXXXX", path);
  fd = mkostemp(temporary, O_CLOEXEC);  // 0600
  if (fd < 0) return false;
  randombytes_buf(key, kKeySize);
  bool written = WriteAll(fd, key, kKeySize) && fsync(fd) == 0;
  close(fd);
  bool linked = written && link(temporary, path) == 0;
  int linkError = errno;
  unlink(temporary);
  if (linked) return true;
  sodium_memzero(key, kKeySize);
  return written && linkError == EEXIST && LoadKey(key, false);
}

}  // namespace

uint32_t ProtectForUser(const void* data, uint32_t length, const char* context, uint8_t* out,
                        uint32_t capacity) {
  if (sodium_init() < 0) return 0;
  if (static_cast<size_t>(length) + kNonceSize + kTagSize > capacity) return 0;
  unsigned char key[kKeySize];
  if (!LoadKey(key, true)) return 0;
  randombytes_buf(out, kNonceSize);
  unsigned long long sealed = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      out + kNonceSize, &sealed, static_cast<const unsigned char*>(data), length,
      reinterpret_cast<const unsigned char*>(context), strlen(context), nullptr, out, key);
  sodium_memzero(key, sizeof key);
  return static_cast<uint32_t>(kNonceSize + sealed);
}

uint32_t UnprotectForUser(const uint8_t* data, uint32_t length, const char* context, void* out,
                          uint32_t capacity) {
  if (sodium_init() < 0) return 0;
  if (length < kNonceSize + kTagSize || length - kNonceSize - kTagSize > capacity) return 0;
  unsigned char key[kKeySize];
  if (!LoadKey(key, false)) return 0;
  unsigned long long opened = 0;
  int result = crypto_aead_xchacha20poly1305_ietf_decrypt(
      static_cast<unsigned char*>(out), &opened, nullptr, data + kNonceSize, length - kNonceSize,
      reinterpret_cast<const unsigned char*>(context), strlen(context), data, key);
  sodium_memzero(key, sizeof key);
  return result == 0 ? static_cast<uint32_t>(opened) : 0;
}

void WipeMemory(void* memory, uint32_t size) { sodium_memzero(memory, size); }

}  // namespace platform
}  // namespace kavri

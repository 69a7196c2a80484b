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
#include "platform/posix/file_io.h"
#include "platform/posix/system_calls.h"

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
    // getpwuid_r, into buffers of this call's: getpwuid's result is shared
    // by every thread of the process.
    passwd entry;
    char strings[4096];
    if (home == nullptr || home[0] != '/') {
      passwd* user = nullptr;
      int error = getpwuid_r(geteuid(), &entry, strings, sizeof strings, &user);
      if (user == nullptr) {
        errno = error != 0 ? error : ENOENT;
        return false;
      }
      home = user->pw_dir;
    }
    written = snprintf(parent, parentSize, "%s/.config", home);
  }
  if (written <= 0 || static_cast<size_t>(written) >= parentSize) {
    errno = ENAMETOOLONG;
    return false;
  }
  written = snprintf(directory, size, "%s/kavri", parent);
  if (written > 0 && static_cast<size_t>(written) < size) return true;
  errno = ENAMETOOLONG;
  return false;
}

// Reads the key; a file anyone but its user could read or change, or of
// another size or kind, is refused.
bool ReadKey(int fd, unsigned char* key) {
  struct stat status;
  if (posix::Call(&posix::SystemCallTable::fstat, fd, &status) != 0) return false;
  if (!S_ISREG(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 077) != 0 ||
      status.st_size != static_cast<off_t>(kKeySize)) {
    errno = EPERM;
    return false;
  }
  size_t got = 0;
  return posix::ReadAt(fd, 0, key, kKeySize, &got) && got == kKeySize;
}

// Whether the key's directory is one that only its user may change: refused,
// like a loose key file, when another user owns it, when anyone but its
// user may change what is in it, or when it is a symbolic link. False, with
// errno, otherwise (ENOENT: there is none).
bool KeyDirectoryIsPrivate(const char* directory) {
  struct stat status;
  if (posix::Call(&posix::SystemCallTable::lstat, directory, &status) != 0) return false;
  if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 022) != 0) {
    errno = EPERM;
    return false;
  }
  return true;
}

// Writes a new key whole under another name and links it into place, so
// that no process ever finds the key file empty or half written, even one
// killed while it writes. Creators are kept apart by a lock on the
// directory, so one name serves them all; a creator killed on the way
// leaves that name behind, and the next one removes it. Of two processes
// that create a key at once, the second takes the first one's.
bool CreateKey(int directory, const char* path, unsigned char* key) {
  if (!posix::LockExclusively(directory)) return false;
  char temporary[4300];
  snprintf(temporary, sizeof temporary, "%s.new", path);
  if (posix::Call(&posix::SystemCallTable::unlink, temporary) != 0 && errno != ENOENT) return false;
  posix::UniqueFd fd(
      posix::OpenDescriptor(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
  if (!fd.IsValid()) return false;
  randombytes_buf(key, kKeySize);
  bool written = posix::WriteAllAt(fd.Get(), 0, key, kKeySize) &&
                 posix::Call(&posix::SystemCallTable::fsync, fd.Get()) == 0;
  written = fd.Close() && written;
  bool linked = written && posix::Call(&posix::SystemCallTable::link, temporary, path) == 0;
  int linkError = errno;
  posix::Call(&posix::SystemCallTable::unlink, temporary);
  if (linked) {
    return posix::Call(&posix::SystemCallTable::fsync, directory) == 0;
  }
  sodium_memzero(key, kKeySize);
  if (!written || linkError != EEXIST) return false;
  posix::UniqueFd existing(posix::OpenDescriptor(path, O_RDONLY | O_NOFOLLOW));
  return existing.IsValid() && ReadKey(existing.Get(), key);
}

// The user's key; created on the first protection when `create` is set.
bool LoadKey(unsigned char* key, bool create) {
  char directory[4096];
  char parent[4096];
  char path[4200];
  if (!KeyDirectory(directory, sizeof directory, parent, sizeof parent)) return false;
  snprintf(path, sizeof path, "%s/protect.key", directory);
  if (!KeyDirectoryIsPrivate(directory)) {
    if (errno != ENOENT || !create) return false;
    posix::Call(&posix::SystemCallTable::mkdir, parent, 0700);
    posix::Call(&posix::SystemCallTable::mkdir, directory, 0700);
    if (!KeyDirectoryIsPrivate(directory)) return false;
  }
  posix::UniqueFd fd(posix::OpenDescriptor(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (fd.IsValid()) return ReadKey(fd.Get(), key);
  if (errno != ENOENT || !create) return false;
  // Only the first protection of a user's gets here.
  posix::UniqueFd keyDirectory(
      posix::OpenDescriptor(directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  return keyDirectory.IsValid() && CreateKey(keyDirectory.Get(), path, key);
}

}  // namespace

uint32_t ProtectForUser(const void* data, uint32_t length, const char* context, uint8_t* out,
                        uint32_t capacity) {
  // Every failure leaves its reason in errno.
  if (sodium_init() < 0) {
    errno = EIO;
    return 0;
  }
  if (static_cast<size_t>(length) + kNonceSize + kTagSize > capacity) {
    errno = EOVERFLOW;
    return 0;
  }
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
                          uint32_t capacity, bool* failed) {
  *failed = false;
  if (sodium_init() < 0) return 0;
  if (length < kNonceSize + kTagSize || length - kNonceSize - kTagSize > capacity) return 0;
  unsigned char key[kKeySize];
  if (!LoadKey(key, false)) {
    // Without a key of this user's, no value of this user's can be there.
    *failed = errno != ENOENT;
    return 0;
  }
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

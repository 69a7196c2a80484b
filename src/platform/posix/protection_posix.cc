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

// The directory of an absolute path, "/" for the root's.
void ParentOf(const char* path, char (&parent)[4096]) {
  const char* slash = strrchr(path, '/');
  size_t length = slash == nullptr ? 0 : static_cast<size_t>(slash - path);
  if (length == 0) length = 1;
  if (length >= sizeof parent) length = sizeof parent - 1;
  memcpy(parent, path, length);
  parent[length] = '\0';
}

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

// Whether the open key file is one the module takes: a regular file of the
// key's size that only its user may read or change. False, with errno
// (EPERM for a refused one).
bool KeyFileIsPrivate(int fd, uid_t user) {
  struct stat status;
  if (posix::Call(&posix::SystemCallTable::fstat, fd, &status) != 0) return false;
  if (!S_ISREG(status.st_mode) || status.st_uid != user || (status.st_mode & 077) != 0 ||
      status.st_size != static_cast<off_t>(kKeySize)) {
    errno = EPERM;
    return false;
  }
  return true;
}

// Reads the key; a file anyone but its user could read or change, or of
// another size or kind, is refused.
bool ReadKey(int fd, uid_t user, unsigned char* key) {
  if (!KeyFileIsPrivate(fd, user)) return false;
  size_t got = 0;
  return posix::ReadAt(fd, 0, key, kKeySize, &got) && got == kKeySize;
}

// Whether the key's directory is one that only its user may change: refused,
// like a loose key file, when another user owns it, when anyone but its
// user may change what is in it, or when it is a symbolic link. False, with
// errno, otherwise (ENOENT: there is none).
bool KeyDirectoryIsPrivate(const char* directory, uid_t user) {
  struct stat status;
  if (posix::Call(&posix::SystemCallTable::lstat, directory, &status) != 0) return false;
  if (!S_ISDIR(status.st_mode) || status.st_uid != user || (status.st_mode & 022) != 0) {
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
bool CreateKey(int directory, const char* path, const char* temporary, uid_t user,
               unsigned char* key) {
  if (!posix::LockExclusively(directory)) return false;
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
  return existing.IsValid() && ReadKey(existing.Get(), user, key);
}

// The key's directory and file, and the file a creator builds first.
struct KeyPaths {
  char directory[4096];
  char parent[4096];
  char file[4200];
  char leftover[4210];

  bool Find() {
    if (!KeyDirectory(directory, sizeof directory, parent, sizeof parent)) return false;
    snprintf(file, sizeof file, "%s/protect.key", directory);
    snprintf(leftover, sizeof leftover, "%s.new", file);
    return true;
  }
};

// The user's key; created on the first protection when `create` is set.
bool LoadKey(unsigned char* key, bool create) {
  KeyPaths paths;
  if (!paths.Find()) return false;
  const char* directory = paths.directory;
  const char* parent = paths.parent;
  const char* path = paths.file;
  // The process's user, asked once for the directory and the file.
  const uid_t user = geteuid();
  if (!KeyDirectoryIsPrivate(directory, user)) {
    if (errno != ENOENT || !create) return false;
    // Each directory made is flushed into its parent: a key lost to a power
    // cut would leave every password saved with it unreadable.
    if (posix::Call(&posix::SystemCallTable::mkdir, parent, 0700) == 0) {
      char above[4096];
      ParentOf(parent, above);
      posix::SyncDirectory(above);
    }
    if (posix::Call(&posix::SystemCallTable::mkdir, directory, 0700) == 0) {
      posix::SyncDirectory(parent);
    }
    if (!KeyDirectoryIsPrivate(directory, user)) return false;
  }
  posix::UniqueFd fd(posix::OpenDescriptor(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (fd.IsValid()) return ReadKey(fd.Get(), user, key);
  if (errno != ENOENT || !create) return false;
  // Only the first protection of a user's gets here.
  posix::UniqueFd keyDirectory(
      posix::OpenDescriptor(directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  return keyDirectory.IsValid() && CreateKey(keyDirectory.Get(), path, paths.leftover, user, key);
}

// The key of this thread's holds (ProtectionKeyHold), once read.
struct HeldKey {
  int holds = 0;
  bool loaded = false;
  unsigned char key[kKeySize];
};
thread_local HeldKey t_held;

// LoadKey, once for all the thread's holds.
bool LoadHeldKey(unsigned char* key, bool create) {
  if (t_held.holds > 0 && t_held.loaded) {
    memcpy(key, t_held.key, kKeySize);
    return true;
  }
  if (!LoadKey(key, create)) return false;
  if (t_held.holds > 0) {
    memcpy(t_held.key, key, kKeySize);
    t_held.loaded = true;
  }
  return true;
}

}  // namespace

ProtectionKeyHold::ProtectionKeyHold() { ++t_held.holds; }

ProtectionKeyHold::~ProtectionKeyHold() {
  if (--t_held.holds > 0) return;
  sodium_memzero(t_held.key, sizeof t_held.key);
  t_held.loaded = false;
}

KeyState CheckProtectionKey(char* file, uint32_t fileSize, char* leftover, uint32_t leftoverSize,
                            Status* status) {
  KeyPaths paths;
  if (!paths.Find()) {
    *status = posix::ErrnoStatus("find the key's directory");
    return KeyState::kUnreadable;
  }
  snprintf(file, fileSize, "%s", paths.file);
  snprintf(leftover, leftoverSize, "%s", paths.leftover);
  const uid_t user = geteuid();
  if (!KeyDirectoryIsPrivate(paths.directory, user)) {
    *status = posix::ErrnoStatus("lstat");
    return status->Code() == ENOENT  ? KeyState::kAbsent
           : status->Code() == EPERM ? KeyState::kRefused
                                     : KeyState::kUnreadable;
  }
  posix::UniqueFd fd(posix::OpenDescriptor(paths.file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.IsValid()) {
    *status = posix::ErrnoStatus("open");
    return status->Code() == ENOENT  ? KeyState::kAbsent
           : status->Code() == ELOOP ? KeyState::kRefused
                                     : KeyState::kUnreadable;
  }
  if (KeyFileIsPrivate(fd.Get(), user)) return KeyState::kAccepted;
  *status = posix::ErrnoStatus("fstat");
  return status->Code() == EPERM ? KeyState::kRefused : KeyState::kUnreadable;
}

Status RemoveProtectionKeyLeftover() {
  KeyPaths paths;
  if (!paths.Find()) return posix::ErrnoStatus("find the key's directory");
  posix::UniqueFd directory(
      posix::OpenDescriptor(paths.directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  if (!directory.IsValid()) return errno == ENOENT ? Status() : posix::ErrnoStatus("open");
  if (!posix::LockExclusively(directory.Get())) return posix::ErrnoStatus("flock");
  return posix::Unlink(paths.leftover) || errno == ENOENT ? Status() : posix::ErrnoStatus("unlink");
}

uint32_t ProtectForUser(const void* data, uint32_t length, const char* context, uint8_t* out,
                        uint32_t capacity, Status* status) {
  if (sodium_init() < 0) {
    *status = Status::Failure("sodium_init", EIO);
    return 0;
  }
  if (static_cast<size_t>(length) + kNonceSize + kTagSize > capacity) {
    *status = Status::Failure("protect", EOVERFLOW);
    return 0;
  }
  unsigned char key[kKeySize];
  if (!LoadHeldKey(key, true)) {
    *status = posix::ErrnoStatus("read the protection key");
    return 0;
  }
  randombytes_buf(out, kNonceSize);
  unsigned long long sealed = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      out + kNonceSize, &sealed, static_cast<const unsigned char*>(data), length,
      reinterpret_cast<const unsigned char*>(context), strlen(context), nullptr, out, key);
  sodium_memzero(key, sizeof key);
  return static_cast<uint32_t>(kNonceSize + sealed);
}

uint32_t UnprotectForUser(const uint8_t* data, uint32_t length, const char* context, void* out,
                          uint32_t capacity, Status* status) {
  *status = Status();
  if (sodium_init() < 0) return 0;
  if (length < kNonceSize + kTagSize || length - kNonceSize - kTagSize > capacity) return 0;
  unsigned char key[kKeySize];
  if (!LoadHeldKey(key, false)) {
    // Without a key of this user's, no value of this user's can be there.
    if (errno != ENOENT) *status = posix::ErrnoStatus("read the protection key");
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

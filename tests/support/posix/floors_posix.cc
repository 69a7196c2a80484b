// The floors, call by call. What each operation's guarantees cost at least:
//
// - A data file is read without following a symbolic link and without
//   waiting for a FIFO (open), in one pread while it is small, and closed.
//   pread itself refuses what is no regular file (a FIFO, a directory), and
//   a read that gives less than it asked has reached the end: writers
//   replace the INI files whole and never change them in place.
// - The account file is locked against other passes for the span of one
//   pass (flock; shared for a reader). Records are rewritten in place. A
//   pass that wrote flushes the file's data (fdatasync) before it closes
//   it, since what a save writes next refers to the records; and when the
//   file was empty at the open (this open or a listing's may have made
//   it), Config too, which holds its entry.
// - A save or a removal holds the installation's lock across its steps: an
//   open file description lock (F_OFD_SETLK) on the account file, opened as
//   a pass opens it (created when missing, never through a link) and
//   checked to be a regular file still linked into Config (fstat).
// - An account's Config.ini is never reached through a symbolic link to its
//   directory. A listing reads them all from Users held open (open, close),
//   each with one openat2 that refuses a link at every step. A save looks
//   at the one directory it writes into (lstat), which costs less than a
//   handle for one file. A directory that a save makes has its parent,
//   Users, flushed (open, fsync, close), or a power cut could take it away
//   with what is written into it; its Config.ini is then made as an INI
//   write makes a missing file, the whole file written new and renamed
//   into place (a file in a directory just made is known to be missing).
// - The last account is set to none, durably, before the record of the
//   account it names is cleared: by a removal of that account, or by a save
//   that evicts it, which closes the account file (flushed) for that write
//   and opens it again. A removal reads Info.ini once for it.
// - An INI write that changes nothing is a read. One that changes the file
//   replaces it durably and keeps other writers out: the file read is
//   identified (fstat: which file, its mode and owner), the directory
//   opened and locked, the file checked to be the one read (lstat), a new
//   file made with the old one's mode (and given it again only where the
//   umask took some away) and its owner where this process may give it
//   (fchown: only the system knows whether it may), written, flushed and
//   closed, renamed over the old one, and the directory flushed.
// - The protected password needs the user's key, whose directory and file
//   are checked to be the user's alone (lstat, then open, fstat, read), and
//   one XChaCha20-Poly1305 open. A save that keeps the password keeps its
//   stored form: it opens it to compare, and seals nothing; one that
//   changes it seals the new one with the same key and a new nonce.
//
// The floors look keys up by name alone: each key they look for has a name
// of its own in its file, so they need not follow sections.
#include "support/floors.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace kavri {
namespace floors {

namespace {

constexpr size_t kRecordSize = 25;
constexpr uint32_t kHighestInvalidUin = 10000;
constexpr uint32_t kAccountLimit = 10;
// Whole records: a block never ends inside one. 32,000 bytes on the stack:
// as much as a reader that allocates nothing and runs on any of the host's
// threads holds there.
constexpr size_t kBlockSize = kRecordSize * 1280;
// The installation's INI files and an account file that saves keep at ten
// records are far smaller.
constexpr size_t kSmallFileCapacity = 8192;
constexpr size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// The stored form of the password: the marker, then the nonce, ciphertext
// and tag in URL-safe base64 without padding, bound to its key's place.
constexpr char kProtectionMarker[] = "$kavri$sodium1$";
constexpr char kPasswordContext[] = "ProxySet\\ProxyUserPwd";

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return fd_; }
  bool IsValid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

int OpenDataFile(const char* path, int flags) {
  return open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
}

// Reads the file from its start into the buffer: false when it does not fit
// or a read fails.
bool ReadWhole(int fd, char* buffer, size_t capacity, size_t* length) {
  const ssize_t got = pread(fd, buffer, capacity, 0);
  if (got < 0 || static_cast<size_t>(got) == capacity) return false;
  *length = static_cast<size_t>(got);
  return true;
}

// An INI file read, kept open for a write to identify it.
struct SmallFile {
  bool Read(const char* path) {
    fd.Reset(OpenDataFile(path, O_RDONLY));
    return fd.IsValid() && ReadWhole(fd.Get(), text, sizeof text, &length);
  }
  // Which file was read, its mode and owner: what a replacement needs.
  bool Identify(struct stat* status) {
    return fstat(fd.Get(), status) == 0 && S_ISREG(status->st_mode);
  }

  Descriptor fd{-1};
  char text[kSmallFileCapacity];
  size_t length = 0;
};

// Flushes the entries of a directory: open, fsync, close.
bool SyncDirectory(const char* path) {
  Descriptor directory(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return directory.IsValid() && fsync(directory.Get()) == 0 && directory.Close();
}

// --- INI text -------------------------------------------------------------

struct Span {
  size_t begin;
  size_t end;
};

// The value of the line "key=value".
bool FindValue(const char* text, size_t length, const char* key, Span* value) {
  const size_t keyLength = strlen(key);
  for (size_t at = 0; at < length;) {
    const void* hit = memmem(text + at, length - at, key, keyLength);
    if (hit == nullptr) return false;
    const size_t start = static_cast<size_t>(static_cast<const char*>(hit) - text);
    const size_t equals = start + keyLength;
    if ((start == 0 || text[start - 1] == '\n') && equals < length && text[equals] == '=') {
      size_t end = equals + 1;
      while (end < length && text[end] != '\r' && text[end] != '\n') ++end;
      *value = Span{equals + 1, end};
      return true;
    }
    at = start + 1;
  }
  return false;
}

bool CopyValue(const char* text, size_t length, const char* key, char* out, size_t size) {
  Span value;
  if (!FindValue(text, length, key, &value)) return false;
  size_t count = value.end - value.begin;
  if (count > size - 1) count = size - 1;
  memcpy(out, text + value.begin, count);
  out[count] = '\0';
  return true;
}

bool NumberValue(const char* text, size_t length, const char* key, long* number) {
  char digits[32];
  if (!CopyValue(text, length, key, digits, sizeof digits)) return false;
  *number = strtol(digits, nullptr, 10);
  return true;
}

// Sets the key's value in the text; *changed tells whether that changed it.
bool SetValue(char* text, size_t* length, const char* key, const char* value, bool* changed) {
  Span old;
  if (!FindValue(text, *length, key, &old)) return false;
  const size_t oldLength = old.end - old.begin;
  const size_t newLength = strlen(value);
  if (oldLength == newLength && memcmp(text + old.begin, value, newLength) == 0) return true;
  if (*length - oldLength + newLength > kSmallFileCapacity) return false;
  memmove(text + old.begin + newLength, text + old.end, *length - old.end);
  memcpy(text + old.begin, value, newLength);
  *length = *length - oldLength + newLength;
  *changed = true;
  return true;
}

// Puts the text in place of the file read with `status` (null: of no file,
// the path named nothing), durably, with the other writers of its directory
// kept out.
bool ReplaceFile(const char* directory, const char* path, const char* temporary, const char* text,
                 size_t length, const struct stat* status) {
  Descriptor locked(open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!locked.IsValid() || flock(locked.Get(), LOCK_EX) != 0) return false;
  // Another writer may have replaced the file since it was read (or made
  // it); none does here, so a floor that would have to read it again fails
  // instead.
  struct stat now;
  const bool there = lstat(path, &now) == 0;
  if (status == nullptr ? there || errno != ENOENT
                        : !there || now.st_ino != status->st_ino || now.st_dev != status->st_dev) {
    return false;
  }
  // Made the user's alone, then given the old file's mode when that is
  // another: a library cannot know the umask that a mode given at the
  // creation would lose (reading it means changing it, under the host's
  // threads).
  const mode_t mode = status != nullptr ? status->st_mode & 07777 : 0600;
  Descriptor out(open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.IsValid() || write(out.Get(), text, length) != static_cast<ssize_t>(length) ||
      (status != nullptr && fchown(out.Get(), status->st_uid, status->st_gid) != 0 &&
       errno != EPERM) ||
      (mode != 0600 && fchmod(out.Get(), mode) != 0) || fsync(out.Get()) != 0 || !out.Close()) {
    return false;
  }
  return rename(temporary, path) == 0 && fsync(locked.Get()) == 0 && locked.Close();
}

// The text of a file made for one key.
bool NewIniText(const char* section, const char* key, const char* value, char* text,
                size_t* length) {
  const int made = snprintf(text, kSmallFileCapacity, "[%s]\r\n%s=%s\r\n", section, key, value);
  if (made <= 0 || static_cast<size_t>(made) >= kSmallFileCapacity) return false;
  *length = static_cast<size_t>(made);
  return true;
}

// A missing file is made with the key alone in `section`, as the module
// makes it.
bool SetIniValue(const char* directory, const char* path, const char* temporary,
                 const char* section, const char* key, const char* value) {
  SmallFile file;
  if (!file.Read(path)) {
    if (errno != ENOENT) return false;
    return NewIniText(section, key, value, file.text, &file.length) &&
           ReplaceFile(directory, path, temporary, file.text, file.length, nullptr);
  }
  bool changed = false;
  struct stat status;
  if (!SetValue(file.text, &file.length, key, value, &changed)) return false;
  return !changed || (file.Identify(&status) &&
                      ReplaceFile(directory, path, temporary, file.text, file.length, &status));
}

bool ReadLastUin(const Paths& paths, long* last) {
  SmallFile file;
  return file.Read(paths.info.c_str()) && NumberValue(file.text, file.length, "LastVexaUin", last);
}

bool SetLastUin(const Paths& paths, const char* number) {
  return SetIniValue(paths.config.c_str(), paths.info.c_str(), paths.infoTemporary.c_str(),
                     "Public", "LastVexaUin", number);
}

// --- the protected password -------------------------------------------------

bool ReadKey(const Paths& paths, unsigned char* key) {
  struct stat status;
  const uid_t user = geteuid();
  if (lstat(paths.keyDirectory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != user || (status.st_mode & 022) != 0) {
    return false;
  }
  Descriptor fd(OpenDataFile(paths.keyFile.c_str(), O_RDONLY));
  return fd.IsValid() && fstat(fd.Get(), &status) == 0 && S_ISREG(status.st_mode) &&
         status.st_uid == user && (status.st_mode & 077) == 0 &&
         status.st_size == static_cast<off_t>(kKeySize) &&
         pread(fd.Get(), key, kKeySize, 0) == static_cast<ssize_t>(kKeySize) && fd.Close();
}

bool RecoverPassword(const unsigned char* key, const char* stored, char* password, size_t size) {
  const size_t markerLength = strlen(kProtectionMarker);
  if (strncmp(stored, kProtectionMarker, markerLength) != 0) return false;
  unsigned char sealed[kNonceSize + kProxyTextSize + kTagSize];
  size_t sealedLength = 0;
  const char* text = stored + markerLength;
  if (sodium_base642bin(sealed, sizeof sealed, text, strlen(text), nullptr, &sealedLength, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      sealedLength < kNonceSize + kTagSize || sealedLength - kNonceSize - kTagSize >= size) {
    return false;
  }
  unsigned long long opened = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(password), &opened, nullptr, sealed + kNonceSize,
          sealedLength - kNonceSize, reinterpret_cast<const unsigned char*>(kPasswordContext),
          strlen(kPasswordContext), sealed, key) != 0) {
    return false;
  }
  password[opened] = '\0';
  return true;
}

// The stored form of a password: a new nonce, the sealed text, in base64.
bool ProtectPassword(const unsigned char* key, const char* password, char* stored, size_t size) {
  unsigned char sealed[kNonceSize + kProxyTextSize + kTagSize];
  const size_t length = strlen(password);
  if (length >= kProxyTextSize) return false;
  randombytes_buf(sealed, kNonceSize);
  unsigned long long sealedLength = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      sealed + kNonceSize, &sealedLength, reinterpret_cast<const unsigned char*>(password), length,
      reinterpret_cast<const unsigned char*>(kPasswordContext), strlen(kPasswordContext), nullptr,
      sealed, key);
  const size_t markerLength = strlen(kProtectionMarker);
  if (size < markerLength + sodium_base64_ENCODED_LEN(kNonceSize + sealedLength,
                                                      sodium_base64_VARIANT_URLSAFE_NO_PADDING)) {
    return false;
  }
  memcpy(stored, kProtectionMarker, markerLength);
  sodium_bin2base64(stored + markerLength, size - markerLength, sealed, kNonceSize + sealedLength,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return true;
}

// --- the account file -------------------------------------------------------

uint32_t Get32(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void Put32(unsigned char* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

struct Record {
  uint32_t uin;
  uint32_t saveTime;
};

Record RecordAt(const unsigned char* bytes) { return Record{Get32(bytes), Get32(bytes + 21)}; }

// The account in the list unless the list is full of newer ones, as the
// module lists them.
void List(const unsigned char* bytes, AccountList* list) {
  const Record record = RecordAt(bytes);
  if (record.uin <= kHighestInvalidUin) return;
  AccountInfo* entry = nullptr;
  if (list->Count < kAccountListCapacity) {
    entry = &list->Entries[list->Count++];
  } else {
    entry = &list->Entries[0];
    for (uint32_t i = 1; i < list->Count; ++i) {
      if (list->Entries[i].SaveTime < entry->SaveTime) entry = &list->Entries[i];
    }
    if (record.saveTime <= entry->SaveTime) return;
  }
  entry->Size = sizeof(AccountInfo);
  entry->Uin = record.uin;
  entry->SaveTime = record.saveTime;
  entry->IfIncog = 0;
  entry->AccountFlag = bytes[20];
  memcpy(entry->AccountData, bytes + 4, sizeof entry->AccountData);
}

// The account's directory that a save writes into: a directory, not a
// symbolic link to one.
enum class Directory { kPlain, kMissing, kRefused };

Directory LookAtDirectory(const char* path) {
  struct stat status;
  if (lstat(path, &status) == 0)
    return S_ISDIR(status.st_mode) ? Directory::kPlain : Directory::kRefused;
  return errno == ENOENT ? Directory::kMissing : Directory::kRefused;
}

// The account's option from Users held open: no link followed at any step.
bool ReadIncognito(int users, AccountInfo* entry) {
  char relative[64];
  snprintf(relative, sizeof relative, "%u/Config.ini", entry->Uin);
  struct open_how how = {};
  how.flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  Descriptor fd(static_cast<int>(syscall(SYS_openat2, users, relative, &how, sizeof how)));
  // An account without a directory or file of its own has the option 0.
  if (!fd.IsValid()) return errno == ENOENT;
  char text[kSmallFileCapacity];
  size_t length = 0;
  if (!ReadWhole(fd.Get(), text, sizeof text, &length) || !fd.Close()) return false;
  long incognito = 0;
  if (NumberValue(text, length, "IfIncog", &incognito))
    entry->IfIncog = static_cast<int32_t>(incognito);
  return true;
}

// The record a save writes: number, data, flag and the time of the save.
void MakeRecord(const AccountInfo& info, unsigned char* bytes) {
  Put32(bytes, info.Uin);
  memcpy(bytes + 4, info.AccountData, sizeof info.AccountData);
  bytes[20] = static_cast<unsigned char>(info.AccountFlag & 0xFF);
  Put32(bytes + 21, static_cast<uint32_t>(time(nullptr)));
}

bool HasData(const unsigned char* bytes) {
  for (size_t i = 4; i < 21; ++i) {
    if (bytes[i] != 0) return true;
  }
  return false;
}

// One pass over the account file: opened and locked, read whole, records
// written in place, flushed when it wrote and closed.
class AccountPass {
 public:
  bool Open(const Paths& paths) {
    fd_.Reset(OpenDataFile(paths.accounts.c_str(), O_RDWR | O_CREAT));
    written_ = false;
    if (!fd_.IsValid() || flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0 ||
        !ReadWhole(fd_.Get(), reinterpret_cast<char*>(file), sizeof file, &length)) {
      return false;
    }
    openedEmpty_ = length == 0;
    return true;
  }

  // Opens the file again after Close, within the installation's lock,
  // which kept every other writer out: what was read is what it holds.
  bool Reopen(const Paths& paths) {
    fd_.Reset(OpenDataFile(paths.accounts.c_str(), O_RDWR | O_CREAT));
    written_ = false;
    return fd_.IsValid() && flock(fd_.Get(), LOCK_EX | LOCK_NB) == 0;
  }

  bool Write(const unsigned char* bytes, size_t offset) {
    written_ = true;
    if (pwrite(fd_.Get(), bytes, kRecordSize, static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(kRecordSize)) {
      return false;
    }
    if (offset + kRecordSize > length) length = offset + kRecordSize;
    return true;
  }

  bool Close(const Paths& paths) {
    return (!written_ || fdatasync(fd_.Get()) == 0) &&
           (!written_ || !openedEmpty_ || length == 0 || SyncDirectory(paths.config.c_str())) &&
           fd_.Close();
  }

  // The file as read at the open, with what the pass changed of it.
  unsigned char file[kSmallFileCapacity];
  size_t length = 0;

 private:
  Descriptor fd_{-1};
  bool written_ = false;
  bool openedEmpty_ = false;
};

// The save's rewrite: the account's record rewritten, every other record
// stripped of flag and data. Without a record of the account, `*oldest` is
// the place of the oldest listed record when ten are listed (it is evicted),
// else the file's length.
bool RewriteRecords(AccountPass& pass, const unsigned char* record, bool* found, size_t* oldest) {
  *found = false;
  size_t listed = 0;
  *oldest = pass.length;
  const uint32_t uin = Get32(record);
  for (size_t at = 0; at + kRecordSize <= pass.length; at += kRecordSize) {
    unsigned char* bytes = pass.file + at;
    const Record current = RecordAt(bytes);
    if (current.uin == uin) {
      *found = true;
      if (memcmp(bytes, record, kRecordSize) != 0 && !pass.Write(record, at)) return false;
      continue;
    }
    if (current.uin > kHighestInvalidUin) {
      ++listed;
      if (*oldest == pass.length || current.saveTime < RecordAt(pass.file + *oldest).saveTime)
        *oldest = at;
    }
    if (HasData(bytes)) {
      memset(bytes + 4, 0, 17);
      if (!pass.Write(bytes, at)) return false;
    }
  }
  if (listed < kAccountLimit) *oldest = pass.length;
  return true;
}

// The save's work on the account file: the rewrite, then for an account
// without a record the eviction of the oldest and the append.
bool StoreRecord(const Paths& paths, const AccountInfo& info) {
  static const unsigned char kCleared[kRecordSize] = {};
  unsigned char record[kRecordSize];
  MakeRecord(info, record);
  AccountPass pass;
  bool found = false;
  size_t oldest = 0;
  if (!pass.Open(paths) || !RewriteRecords(pass, record, &found, &oldest)) return false;
  if (!found && oldest < pass.length) {
    // Whether the oldest is the last account is known from Info.ini alone.
    const uint32_t victim = RecordAt(pass.file + oldest).uin;
    long last = 0;
    if (!ReadLastUin(paths, &last)) return false;
    if (static_cast<uint32_t>(last) == victim &&
        (!pass.Close(paths) || !SetLastUin(paths, "0") || !pass.Reopen(paths))) {
      return false;
    }
    if (!pass.Write(kCleared, oldest)) return false;
  }
  return (found || pass.Write(record, pass.length)) && pass.Close(paths);
}

int LockInstallation(const Paths& paths) {
  // The whole file, however long it grows.
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  Descriptor fd(
      open(paths.accounts.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  struct stat status;
  if (!fd.IsValid() || fcntl(fd.Get(), F_OFD_SETLK, &whole) != 0 || fstat(fd.Get(), &status) != 0 ||
      !S_ISREG(status.st_mode) || status.st_nlink == 0) {
    return -1;
  }
  return fd.Release();
}

// Reads the account file's blocks, under the shared lock, until a read
// gives less than a block: a pass never shortens the file.
template <class Offer>
bool ReadAccountBlocks(const Paths& paths, Offer offer) {
  unsigned char block[kBlockSize];
  Descriptor fd(OpenDataFile(paths.accounts.c_str(), O_RDONLY));
  if (!fd.IsValid() || flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) return false;
  for (off_t at = 0;;) {
    const ssize_t got = pread(fd.Get(), block, sizeof block, at);
    if (got < 0) return false;
    offer(block, static_cast<size_t>(got));
    if (static_cast<size_t>(got) < sizeof block) break;
    at += got;
  }
  return fd.Close();
}

}  // namespace

Paths::Paths(const std::string& hostDirectory)
    : host(hostDirectory),
      config(host + "/Config"),
      accounts(config + "/Account.cfg"),
      info(config + "/Info.ini"),
      infoTemporary(config + "/.Info.ini.floor-new"),
      users(config + "/Users") {
  const char* configHome = getenv("XDG_CONFIG_HOME");
  keyDirectory = std::string(configHome != nullptr ? configHome : "") + "/kavri";
  keyFile = keyDirectory + "/protect.key";
}

bool ReadAccountFile(const Paths& paths) {
  return ReadAccountBlocks(paths, [](const unsigned char*, size_t) {});
}

bool GetAccountList(const Paths& paths, AccountList* list) {
  list->Count = 0;
  if (!ReadAccountBlocks(paths, [&](const unsigned char* block, size_t length) {
        for (size_t record = 0; record + kRecordSize <= length; record += kRecordSize) {
          List(block + record, list);
        }
      })) {
    return false;
  }
  if (list->Count > 0) {
    Descriptor users(open(paths.users.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!users.IsValid() && errno != ENOENT) return false;
    for (uint32_t i = 0; users.IsValid() && i < list->Count; ++i) {
      if (!ReadIncognito(users.Get(), &list->Entries[i])) return false;
    }
  }
  // Newest first.
  for (uint32_t i = 0; i + 1 < list->Count; ++i) {
    for (uint32_t j = i + 1; j < list->Count; ++j) {
      if (list->Entries[j].SaveTime > list->Entries[i].SaveTime) {
        const AccountInfo swap = list->Entries[i];
        list->Entries[i] = list->Entries[j];
        list->Entries[j] = swap;
      }
    }
  }
  return true;
}

bool GetLastUin(const Paths& paths, uint32_t* uin) {
  long last = 0;
  if (!ReadLastUin(paths, &last)) return false;
  *uin = static_cast<uint32_t>(last);
  return last != 0;
}

bool GetProxySettings(const Paths& paths, ProxySettings* settings) {
  SmallFile file;
  if (!file.Read(paths.info.c_str())) return false;
  const char* text = file.text;
  const size_t length = file.length;
  long useProxy = 0;
  long port = 0;
  long type = 0;
  char stored[kSmallFileCapacity];
  settings->Size = sizeof(ProxySettings);
  if (!NumberValue(text, length, "IfUseProxy", &useProxy) ||
      !CopyValue(text, length, "ProxyIP", settings->ProxyIP, kProxyTextSize) ||
      !NumberValue(text, length, "ProxyPort", &port) ||
      !CopyValue(text, length, "ProxyUserName", settings->ProxyUserName, kProxyTextSize) ||
      !CopyValue(text, length, "ProxyUserPwd", stored, sizeof stored) ||
      !CopyValue(text, length, "ProxyDomain", settings->ProxyDomain, kProxyTextSize) ||
      !NumberValue(text, length, "ProxyType", &type)) {
    return false;
  }
  settings->IfUseProxy = static_cast<int32_t>(useProxy);
  settings->ProxyPort = static_cast<uint16_t>(port & 0xFFFF);
  settings->ProxyType = type == 1 ? 2 : 1;
  unsigned char key[kKeySize];
  const bool recovered =
      ReadKey(paths, key) && RecoverPassword(key, stored, settings->ProxyUserPwd, kProxyTextSize);
  sodium_memzero(key, sizeof key);
  return recovered;
}

bool RemoveAccount(const Paths& paths, uint32_t uin) {
  Descriptor installation(LockInstallation(paths));
  if (!installation.IsValid()) return false;
  // The last account first: once the record is cleared, nothing may name it.
  // Read once: the same read decides and, when it names the account, is
  // the one the replacement changes.
  SmallFile info;
  long last = 0;
  if (!info.Read(paths.info.c_str())) return false;
  if (NumberValue(info.text, info.length, "LastVexaUin", &last) &&
      static_cast<uint32_t>(last) == uin) {
    bool changed = false;
    struct stat status;
    if (!SetValue(info.text, &info.length, "LastVexaUin", "0", &changed) ||
        !info.Identify(&status) ||
        !ReplaceFile(paths.config.c_str(), paths.info.c_str(), paths.infoTemporary.c_str(),
                     info.text, info.length, &status)) {
      return false;
    }
  }
  static const unsigned char kCleared[kRecordSize] = {};
  AccountPass pass;
  if (!pass.Open(paths)) return false;
  size_t at = 0;
  while (at + kRecordSize <= pass.length && RecordAt(pass.file + at).uin != uin) at += kRecordSize;
  return at + kRecordSize <= pass.length && pass.Write(kCleared, at) && pass.Close(paths) &&
         installation.Close();
}

bool SaveAccount(const Paths& paths, const AccountInfo& info) {
  Descriptor installation(LockInstallation(paths));
  if (!installation.IsValid() || !StoreRecord(paths, info)) return false;
  char directory[PATH_MAX];
  char path[PATH_MAX];
  char temporary[PATH_MAX];
  const char* users = paths.users.c_str();
  if (snprintf(directory, sizeof directory, "%s/%u", users, info.Uin) >= PATH_MAX ||
      snprintf(path, sizeof path, "%s/%u/Config.ini", users, info.Uin) >= PATH_MAX ||
      snprintf(temporary, sizeof temporary, "%s/%u/.Config.ini.floor-new", users, info.Uin) >=
          PATH_MAX) {
    return false;
  }
  const char* incognito = info.IfIncog != 0 ? "1" : "0";
  switch (LookAtDirectory(directory)) {
    case Directory::kPlain:
      if (!SetIniValue(directory, path, temporary, "LoginSet", "IfIncog", incognito)) {
        return false;
      }
      break;
    case Directory::kMissing: {
      // A directory just made holds no Config.ini: it is made, not read.
      char text[kSmallFileCapacity];
      size_t length = 0;
      if (mkdir(directory, 0700) != 0 || !SyncDirectory(users) ||
          !NewIniText("LoginSet", "IfIncog", incognito, text, &length) ||
          !ReplaceFile(directory, path, temporary, text, length, nullptr)) {
        return false;
      }
      break;
    }
    case Directory::kRefused:
      return false;
  }
  char number[16];
  snprintf(number, sizeof number, "%u", info.Uin);
  return SetLastUin(paths, number) && installation.Close();
}

bool SaveProxySettings(const Paths& paths, const ProxySettings& settings) {
  SmallFile file;
  char stored[kSmallFileCapacity];
  char password[kProxyTextSize];
  unsigned char key[kKeySize];
  if (!file.Read(paths.info.c_str()) ||
      !CopyValue(file.text, file.length, "ProxyUserPwd", stored, sizeof stored) ||
      !ReadKey(paths, key) || !RecoverPassword(key, stored, password, sizeof password)) {
    sodium_memzero(key, sizeof key);
    return false;
  }
  bool changed = false;
  // A new password is sealed with the key already read, under a new nonce.
  if (strcmp(password, settings.ProxyUserPwd) != 0 &&
      (!ProtectPassword(key, settings.ProxyUserPwd, stored, sizeof stored) ||
       !SetValue(file.text, &file.length, "ProxyUserPwd", stored, &changed))) {
    sodium_memzero(key, sizeof key);
    return false;
  }
  sodium_memzero(key, sizeof key);
  sodium_memzero(password, sizeof password);
  char port[8];
  snprintf(port, sizeof port, "%u", settings.ProxyPort);
  char* text = file.text;
  size_t* length = &file.length;
  if (!SetValue(text, length, "IfUseProxy", settings.IfUseProxy != 0 ? "1" : "0", &changed) ||
      !SetValue(text, length, "ProxyIP", settings.ProxyIP, &changed) ||
      !SetValue(text, length, "ProxyPort", port, &changed) ||
      !SetValue(text, length, "ProxyUserName", settings.ProxyUserName, &changed) ||
      !SetValue(text, length, "ProxyDomain", settings.ProxyDomain, &changed) ||
      !SetValue(text, length, "ProxyType", settings.ProxyType == 2 ? "1" : "0", &changed)) {
    return false;
  }
  struct stat status;
  return !changed || (file.Identify(&status) &&
                      ReplaceFile(paths.config.c_str(), paths.info.c_str(),
                                  paths.infoTemporary.c_str(), text, *length, &status));
}

}  // namespace floors
}  // namespace kavri

// The INI reader: the file's lines found by the scanner of ini_scanner.h
// through the fixed buffer of ini_file_reader.h, no line however long ever
// held whole, and the values the scan found copied out.
#include "platform/posix/ini_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include "platform/posix/file_io.h"
#include "platform/posix/ini_file_reader.h"
#include "platform/profile_number.h"

namespace kavri {
namespace platform {
namespace ini {

namespace {

// The default as Windows returns it: without its trailing spaces, though
// its first character stays.
uint32_t CopyDefault(const char* defaultValue, char* buffer, uint32_t size) {
  if (defaultValue == nullptr) defaultValue = "";
  size_t length = strlen(defaultValue);
  while (length > 1 && defaultValue[length - 1] == ' ') --length;
  if (length > size - 1) length = size - 1;
  memcpy(buffer, defaultValue, length);
  buffer[length] = '\0';
  return static_cast<uint32_t>(length);
}

// Reads the requests, each set to missing, from the open file. A function
// of its own, never inlined: its buffer makes its frame 33 KB deep, which
// a file that is missing never needs.
[[gnu::noinline]] ProfileRead ReadFromFile(int fd, const char* section, ProfileRequest* requests,
                                           uint32_t count) {
  FileReader in(fd, FileReader::kSizeUnknown);
  // Each name once in the scan: a line names one key.
  Name keys[kMaxKeys];
  uint32_t keyOf[kMaxKeys];
  uint32_t keyCount = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const Name key = TrimSpaces(requests[i].key);
    keyOf[i] = keyCount;
    for (uint32_t j = 0; j < keyCount && keyOf[i] == keyCount; ++j) {
      if (SameName(keys[j], key)) keyOf[i] = j;
    }
    if (keyOf[i] == keyCount) keys[keyCount++] = key;
  }
  SectionLayout layout;
  if (!ScanFile(in, TrimSpaces(section), keys, keyCount, &layout)) {
    for (uint32_t i = 0; i < count; ++i) requests[i].found = ProfileRead::kFailed;
    return ProfileRead::kFailed;
  }
  for (uint32_t i = 0; i < count; ++i) {
    ProfileRequest& request = requests[i];
    const KeyPlace& key = layout.keys[keyOf[i]];
    // A key without '=' reads as missing, as it does with the Win32
    // functions.
    if (!key.found || !key.hasEquals) continue;
    char number[kNumberTextSize];
    char* text = request.text != nullptr ? request.text : number;
    uint32_t size = request.text != nullptr ? request.size : sizeof number;
    if (size == 0) continue;
    int64_t copied = CopyValue(in, key, text, size);
    if (copied < 0) {
      request.found = ProfileRead::kFailed;
      return ProfileRead::kFailed;
    }
    // An empty value is no number: it reads as missing, as with the Win32
    // function, which gives the default for it.
    if (request.text == nullptr) {
      if (copied == 0) continue;
      request.number = ProfileNumber(number);
    }
    request.found = ProfileRead::kPresent;
  }
  return ProfileRead::kPresent;
}

// Reads the requests from the file that `open` opens to read (-1, with
// errno, when it cannot; ENOENT: the file is missing).
template <class Open>
ProfileRead ReadOpened(const char* section, ProfileRequest* requests, uint32_t count,
                       Status* status, Open open) {
  if (section == nullptr || requests == nullptr || count > kMaxKeys) {
    *status = Status::Failure("read", EINVAL);
    return ProfileRead::kFailed;
  }
  for (uint32_t i = 0; i < count; ++i) {
    requests[i].found = ProfileRead::kMissing;
    if (requests[i].text != nullptr && requests[i].size > 0) requests[i].text[0] = '\0';
  }
  posix::UniqueFd fd(open());
  if (!fd.IsValid()) {
    if (errno == ENOENT) return ProfileRead::kPresent;
    *status = posix::ErrnoStatus("open");
    for (uint32_t i = 0; i < count; ++i) requests[i].found = ProfileRead::kFailed;
    return ProfileRead::kFailed;
  }
  const ProfileRead read = ReadFromFile(fd.Get(), section, requests, count);
  if (read == ProfileRead::kFailed) *status = posix::ErrnoStatus("pread");
  return read;
}

}  // namespace

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* path) {
  if (buffer == nullptr || size == 0) return 0;
  if (section != nullptr && key != nullptr) {
    ProfileRequest request = {key, buffer, size, 0, ProfileRead::kMissing};
    Status ignored;  // a value that cannot be read gives the default
    static_cast<void>(ReadValues(section, &request, 1, path, false, &ignored));
    if (request.found == ProfileRead::kPresent) return static_cast<uint32_t>(strlen(buffer));
  }
  return CopyDefault(defaultValue, buffer, size);
}

uint32_t GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                              const char* path) {
  char text[kNumberTextSize];
  // An empty value gives the default, as a missing one does.
  if (GetPrivateProfileString(section, key, "", text, sizeof text, path) == 0) {
    return static_cast<uint32_t>(defaultValue);
  }
  return ProfileNumber(text);
}

ProfileRead ReadValues(const char* section, ProfileRequest* requests, uint32_t count,
                       const char* path, bool dataFile, Status* status) {
  const Reach reach = dataFile ? Reach::kDataFile : Reach::kAnyFile;
  return ReadOpened(section, requests, count, status,
                    [&] { return OpenForReading(path, reach, nullptr); });
}

ProfileRead ReadValuesBelow(int directory, const char* relative, const char* section,
                            ProfileRequest* requests, uint32_t count, Status* status) {
  return ReadOpened(section, requests, count, status, [&] {
    if (relative == nullptr) {  // a name that does not fit
      errno = ENAMETOOLONG;
      return -1;
    }
    return posix::OpenBelow(directory, relative, O_RDONLY | O_NONBLOCK);
  });
}

}  // namespace ini
}  // namespace platform
}  // namespace kavri

// The checked formatting, copying and path helpers of a component (the
// mix-ins and its ComponentLogger) with arbitrary texts, sizes and host
// executable names. Each result is checked against what the headers say;
// every buffer is exactly as large as the size passed, so that a write past
// it is caught by AddressSanitizer, and bytes that must stay are compared.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "support/component_logger.h"
#include "support/file_support.h"
#include "support/format_support.h"
#include "support/host_executable_seam.h"
#include "support/ini_support.h"

namespace kavri {
namespace fuzz {
namespace {

constexpr char kUntouched = static_cast<char>(0xA7);

class Host : public CIniSupport<Host>, public CFileSupport<Host>, public CFormatSupport<Host> {
 public:
  Host() : logger_(4) {}
  ComponentLogger& Logger() { return logger_; }

 private:
  ComponentLogger logger_;
};

// A buffer of exactly `size` bytes (one for a size <= 0), filled with a
// pattern so that what a call left alone can be seen.
class Buffer {
 public:
  explicit Buffer(int32_t size)
      : size_(size), bytes_(size > 0 ? static_cast<size_t>(size) : 1, kUntouched) {}
  char* data() { return bytes_.data(); }
  int32_t size() const { return size_; }
  bool Untouched() const {
    for (char c : bytes_) {
      if (c != kUntouched) return false;
    }
    return true;
  }
  // The text up to the first NUL, which must be inside the buffer.
  bool Terminated() const { return memchr(bytes_.data(), '\0', bytes_.size()) != nullptr; }
  std::string Text() const { return bytes_.data(); }

 private:
  int32_t size_;
  std::vector<char> bytes_;
};

// What a buffer of `size` holds of a text that is cut to fit.
std::string Cut(const std::string& text, int32_t size) {
  return text.substr(0, static_cast<size_t>(size - 1));
}

__attribute__((format(printf, 1, 2))) std::string Formatted(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  int length = vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  vsnprintf(&text[0], text.size() + 1, format, again);
  va_end(again);
  return text;
}

class Run {
 public:
  explicit Run(FuzzedDataProvider& input) : input_(input) {}

  void Start() {
    // A host name of up to twice a path buffer, its text up to a NUL.
    hostFileName_ = input_.ConsumeRandomLengthString(2 * kPathBufferSize).c_str();
    test::SetHostExecutableFileName(hostFileName_);
    Host host;
    while (input_.remaining_bytes() > 0) {
      switch (input_.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
          CheckFormat(host);
          break;
        case 1:
          CheckCopy(host);
          break;
        case 2:
          CheckStringCheck(host);
          break;
        case 3:
          CheckJoin(host);
          break;
        case 4:
          CheckResolve(host, false);
          break;
        case 5:
          CheckResolve(host, true);
          break;
        case 6:
          CheckHostDirectory();
          break;
        default:
          CheckLine(host);
          break;
      }
    }
  }

 private:
  std::string Text() { return input_.ConsumeRandomLengthString(2 * kPathBufferSize).c_str(); }
  int32_t Size() { return input_.ConsumeIntegralInRange<int32_t>(-2, 2 * kPathBufferSize); }

  // Whether the module has a host directory: a name of the host that is
  // there and fits in 259 characters. A longer one is never cut.
  bool HostDirectoryFound() const {
    return !hostFileName_.empty() && hostFileName_.size() < kPathBufferSize;
  }

  // The directory of the host's name as the module takes it: the name cut at
  // its last separator, or nothing.
  std::string ExpectedHostDirectory() const {
    if (!HostDirectoryFound()) return "";
    size_t last = hostFileName_.find_last_of("\\/");
    return last == std::string::npos ? hostFileName_ : hostFileName_.substr(0, last);
  }

  // 1 when the text fits or may be cut, else 0 with the text cut; nothing
  // written for a size <= 0.
  void CheckFormat(Host& host) {
    const std::string a = Text();
    const std::string b = Text();
    const uint32_t number = input_.ConsumeIntegral<uint32_t>();
    const int32_t allowCut = input_.ConsumeIntegralInRange<int32_t>(0, 2);
    Buffer buffer(Size());
    int32_t result = 0;
    std::string expected;
    switch (input_.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        result = host.SmartStringFormat(buffer.data(), buffer.size(), allowCut, "%s", a.c_str());
        expected = a;
        break;
      case 1:
        result = host.SmartStringFormat(buffer.data(), buffer.size(), allowCut, "%s\\%s", a.c_str(),
                                        b.c_str());
        expected = a + "\\" + b;
        break;
      case 2:
        result = host.SmartStringFormat(buffer.data(), buffer.size(), allowCut, "%s\\%u", a.c_str(),
                                        number);
        expected = Formatted("%s\\%u", a.c_str(), number);
        break;
      default:
        result = host.SmartStringFormat(buffer.data(), buffer.size(), allowCut, "%d:%.*s:%x",
                                        static_cast<int>(number), static_cast<int>(number % 300),
                                        b.c_str(), number);
        expected = Formatted("%d:%.*s:%x", static_cast<int>(number), static_cast<int>(number % 300),
                             b.c_str(), number);
        break;
    }
    const std::string what = "format into " + std::to_string(buffer.size()) + ": " +
                             Printable(expected) + " gave " + std::to_string(result);
    if (buffer.size() <= 0) {
      KAVRI_FUZZ_CHECK(result == 0 && buffer.Untouched(), what);
      return;
    }
    const bool fits = expected.size() <= static_cast<size_t>(buffer.size() - 1);
    KAVRI_FUZZ_CHECK(result == (fits || allowCut != 0 ? 1 : 0), what);
    KAVRI_FUZZ_CHECK(buffer.Terminated() && buffer.Text() == Cut(expected, buffer.size()), what);
  }

  // The source with its terminator when it fits; else 0 and nothing written.
  void CheckCopy(Host& host) {
    const std::string source = Text();
    Buffer buffer(Size());
    const int32_t result = host.SafeStringCopy(buffer.data(), buffer.size(), source.c_str());
    const bool fits = buffer.size() > 0 && source.size() < static_cast<size_t>(buffer.size());
    const std::string what =
        "copy of " + std::to_string(source.size()) + " into " + std::to_string(buffer.size());
    KAVRI_FUZZ_CHECK(result == (fits ? 1 : 0), what);
    if (fits) {
      KAVRI_FUZZ_CHECK(buffer.Terminated() && buffer.Text() == source, what);
    } else {
      KAVRI_FUZZ_CHECK(buffer.Untouched(), what);
    }
  }

  void CheckStringCheck(Host& host) {
    const std::string source = Text();
    const uint32_t size = input_.ConsumeBool() ? input_.ConsumeIntegral<uint32_t>()
                                               : input_.ConsumeIntegralInRange<uint32_t>(0, 600);
    KAVRI_FUZZ_CHECK(host.StringCheck(source.c_str(), size) == (source.size() < size ? 1 : 0),
                     std::to_string(source.size()) + " against " + std::to_string(size));
  }

  // The directory, one backslash (none when it ends in one) and the name;
  // 0 for an empty directory or a size <= 0, and for a path that does not
  // fit, which is then cut.
  void CheckJoin(Host& host) {
    const std::string directory = Text();
    const std::string name = Text();
    Buffer buffer(Size());
    const int32_t result =
        host.JoinPath(directory.c_str(), name.c_str(), buffer.data(), buffer.size());
    const std::string what = "join " + Printable(directory) + " and " + Printable(name) + " into " +
                             std::to_string(buffer.size());
    if (directory.empty() || buffer.size() <= 0) {
      KAVRI_FUZZ_CHECK(result == 0 && buffer.Untouched(), what);
      return;
    }
    const std::string expected = directory + (directory.back() == '\\' ? "" : "\\") + name;
    const bool fits = expected.size() < static_cast<size_t>(buffer.size());
    KAVRI_FUZZ_CHECK(result == (fits ? 1 : 0), what);
    KAVRI_FUZZ_CHECK(buffer.Terminated() && buffer.Text() == Cut(expected, buffer.size()), what);
  }

  // A relative name below the host directory when the full path fits, and
  // refused with nothing in the buffer when it does not; an absolute one (a
  // colon, or a leading slash on POSIX) copied when it fits.
  void CheckResolve(Host& host, bool onlyHostPath) {
    const std::string name = Text();
    Buffer buffer(Size());
    const bool relative = name.find(':') == std::string::npos && (name.empty() || name[0] != '/');
    KAVRI_FUZZ_CHECK(Host::IsRelativePath(name.c_str()) == (relative ? 1 : 0), Printable(name));
    const int32_t result = onlyHostPath
                               ? host.MakeHostPath(name.c_str(), buffer.data(), buffer.size())
                               : host.ResolvePath(name.c_str(), buffer.data(), buffer.size());
    const std::string what = (onlyHostPath ? "host path of " : "resolve ") + Printable(name) +
                             " into " + std::to_string(buffer.size()) + " with host " +
                             Printable(hostFileName_);
    if (relative || onlyHostPath) {
      if (buffer.size() < 2) {
        KAVRI_FUZZ_CHECK(result == 0 && buffer.Untouched(), what);
        return;
      }
      const std::string full = ExpectedHostDirectory() + "\\" + name;
      const bool fits = HostDirectoryFound() && full.size() < static_cast<size_t>(buffer.size());
      KAVRI_FUZZ_CHECK(result == (fits ? 1 : 0), what);
      KAVRI_FUZZ_CHECK(buffer.Terminated() && buffer.Text() == (fits ? full : ""),
                       what + " gave " + Printable(buffer.Text()));
      return;
    }
    const bool fits = buffer.size() > 0 && name.size() < static_cast<size_t>(buffer.size());
    KAVRI_FUZZ_CHECK(result == (fits ? 1 : 0), what);
    if (fits) {
      KAVRI_FUZZ_CHECK(buffer.Terminated() && buffer.Text() == name, what);
    } else {
      KAVRI_FUZZ_CHECK(buffer.Untouched(), what);
    }
  }

  void CheckHostDirectory() {
    HostDirectory directory = Host::GetHostDirectory();
    KAVRI_FUZZ_CHECK(memchr(directory.text, '\0', sizeof directory.text) != nullptr,
                     "host directory not terminated");
    KAVRI_FUZZ_CHECK(directory.found == HostDirectoryFound(), Printable(hostFileName_));
    KAVRI_FUZZ_CHECK(directory.text == ExpectedHostDirectory(), Printable(directory.text));
  }

  // The whole line cut to size - 1 characters and terminated; the returned
  // text is what follows the 24-character timestamp when there is room.
  void CheckLine(Host& host) {
    // Any prefix a registry file can give: '%' and all.
    std::string prefix;
    for (char c : input_.ConsumeRandomLengthString(80)) {
      if (c != '\0' && c != '\r' && c != '\n') prefix += c;
    }
    const std::string registry = ScratchDirectory() + "/registry.ini";
    WriteFile(registry, "[4]\nLogPrefix=" + prefix + "\n");
    host.Logger().LoadSettings(registry.c_str(), 4);
    const std::string message = Text();
    const int32_t size = input_.ConsumeIntegralInRange<int32_t>(-2, 1100);
    Buffer buffer(size);
    char* line = FormatLine(host.Logger(), buffer, "%s", message.c_str());
    const std::string what =
        "line of " + std::to_string(message.size()) + " into " + std::to_string(size);
    if (size <= 0) {
      KAVRI_FUZZ_CHECK(line == buffer.data() && buffer.Untouched(), what);
      return;
    }
    KAVRI_FUZZ_CHECK(buffer.Terminated(), what);
    constexpr int32_t kTimestamp = 24;
    KAVRI_FUZZ_CHECK(line == buffer.data() + (size - 1 > kTimestamp ? kTimestamp : 0), what);
    // The message is cut to 1023 characters before the line is made.
    const std::string tail = std::string("Error_") + host.Logger().GetSettings().Prefix + " " +
                             message.substr(0, 1023) + "\n";
    const std::string text = buffer.Text();
    KAVRI_FUZZ_CHECK(
        text.size() == std::min<size_t>(kTimestamp + tail.size(), static_cast<size_t>(size - 1)),
        what);
    if (text.size() > kTimestamp) {
      KAVRI_FUZZ_CHECK(text.substr(kTimestamp) == tail.substr(0, text.size() - kTimestamp),
                       what + ": " + Printable(text));
    }
  }

  __attribute__((format(printf, 3, 4))) static char* FormatLine(ComponentLogger& logger,
                                                                Buffer& buffer, const char* format,
                                                                ...) {
    va_list arguments;
    va_start(arguments, format);
    char* line = logger.FormatLine(buffer.data(), buffer.size(), "Error", format, arguments);
    va_end(arguments);
    return line;
  }

  FuzzedDataProvider& input_;
  std::string hostFileName_;
};

}  // namespace
}  // namespace fuzz
}  // namespace kavri

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  kavri::fuzz::Run run(input);
  run.Start();
  return 0;
}

// The logger every component carries. It reads, once, from the registry ini
// file whether the component's lines are to be emitted and which prefix they
// bear; then it formats each line with a timestamp, the level and the prefix
// into a fixed buffer and sends it, without the timestamp, to the debugger
// output channel. The log-file switches are read but no log file is written.
#ifndef KAVRI_SUPPORT_COMPONENT_LOGGER_H_
#define KAVRI_SUPPORT_COMPONENT_LOGGER_H_

#include <cstdarg>
#include <cstdint>
#include <type_traits>

#include "kavri/component.h"

// The mix-ins reach the logger of the component they are part of through
// LoggerOf: a component class provides `ComponentLogger& Logger()`.

namespace kavri {

class ComponentLogger {
 public:
  // Reads the settings of the component's section from the registry file
  // that SetDLLRegistry named last.
  explicit ComponentLogger(ComponentID componentId);

  void LoadSettings(const char* registryFilePath, uint32_t componentId);

  void LogError(const char* format, ...) __attribute__((format(printf, 2, 3)));

  void EmitLine(int32_t debugFlag, int32_t fileFlag, const char* level, const char* format,
                va_list arguments) __attribute__((format(printf, 5, 0)));

  // Formats the whole line into the buffer, cut to size - 1 characters, and
  // returns where the line without its timestamp begins.
  char* FormatLine(char* buffer, int32_t size, const char* level, const char* format,
                   va_list arguments) __attribute__((format(printf, 5, 0)));

  static int32_t HasLetter(const char* text, char letter);

  // What the registry file set, as LoadSettings read it. Only DebugV and
  // FileV are consulted; the other letters are read and kept.
  struct Settings {
    int32_t DebugV = 0;
    int32_t DebugT = 0;
    int32_t DebugE = 0;
    int32_t FileV = 0;
    int32_t FileT = 0;
    int32_t FileE = 0;
    char Prefix[64] = {};
    char DefaultDebugSetting[16] = {};
    char DefaultFileSetting[16] = {};
  };
  const Settings& GetSettings() const { return settings_; }

 private:
  Settings settings_;
};

template <class Component>
ComponentLogger& LoggerOf(Component& component) {
  static_assert(std::is_same<decltype(component.Logger()), ComponentLogger&>::value,
                "a component class provides ComponentLogger& Logger()");
  return component.Logger();
}

}  // namespace kavri

#endif  // KAVRI_SUPPORT_COMPONENT_LOGGER_H_

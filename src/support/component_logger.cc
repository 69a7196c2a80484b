#include "support/component_logger.h"

#include <cstddef>
#include <cstdio>

#include "platform/limits.h"
#include "platform/platform.h"
#include "runtime/registry_file_path.h"

namespace kavri {

namespace {

constexpr int32_t kLineSize = 1024;
// "YYYY-MM-DD hh:mm:ss:mmm " in front of every line.
constexpr int32_t kTimestampLength = 24;

// The component's number as the name of its section, in decimal. Written
// by hand: a logger is made with every component, often before anything in
// the host has formatted text, and the C library's formatting would cost
// the first load of the module four pages of its code.
void WriteSectionName(uint32_t componentId, char (&section)[16]) {
  char digits[10];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + componentId % 10);
    componentId /= 10;
  } while (componentId != 0);
  for (size_t i = 0; i < count; ++i) section[i] = digits[count - 1 - i];
  section[count] = '\0';
}

}  // namespace

ComponentLogger::ComponentLogger(ComponentID componentId) {
  char path[kPathBufferSize];
  ReadRegistryFilePath(path);
  LoadSettings(path, static_cast<uint32_t>(componentId));
}

void ComponentLogger::LoadSettings(const char* registryFilePath, uint32_t componentId) {
  platform::ReadProfileString("LogDefault", "OutputDebugString", "", settings_.DefaultDebugSetting,
                              sizeof settings_.DefaultDebugSetting, registryFilePath);
  platform::ReadProfileString("LogDefault", "WriteToLogFile", "", settings_.DefaultFileSetting,
                              sizeof settings_.DefaultFileSetting, registryFilePath);
  char section[16];
  WriteSectionName(componentId, section);
  char debugSetting[16] = {};
  char fileSetting[16] = {};
  platform::ReadProfileString(section, "OutputDebugString", settings_.DefaultDebugSetting,
                              debugSetting, sizeof debugSetting, registryFilePath);
  platform::ReadProfileString(section, "WriteToLogFile", settings_.DefaultFileSetting, fileSetting,
                              sizeof fileSetting, registryFilePath);
  settings_.DebugV = HasLetter(debugSetting, 'V');
  settings_.DebugT = HasLetter(debugSetting, 'T');
  settings_.DebugE = HasLetter(debugSetting, 'E');
  settings_.FileV = HasLetter(fileSetting, 'V');
  settings_.FileT = HasLetter(fileSetting, 'T');
  settings_.FileE = HasLetter(fileSetting, 'E');
  platform::ReadProfileString(section, "LogPrefix", "NoPrefix", settings_.Prefix,
                              sizeof settings_.Prefix, registryFilePath);
}

int32_t ComponentLogger::HasLetter(const char* text, char letter) {
  for (; *text != '\0'; ++text) {
    if (*text == letter) return 1;
  }
  return 0;
}

void ComponentLogger::LogError(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  EmitLine(settings_.DebugV, settings_.FileV, "Error", format, arguments);
  va_end(arguments);
}

void ComponentLogger::EmitLine(int32_t debugFlag, int32_t fileFlag, const char* level,
                               const char* format, va_list arguments) {
  if (debugFlag == 0 && fileFlag == 0) return;
  char line[kLineSize] = {};
  char* withoutTimestamp = FormatLine(line, kLineSize, level, format, arguments);
  // There is no log-file writer: a line wanted only in the file goes nowhere.
  if (settings_.DebugV == 1) platform::WriteDebugText(withoutTimestamp);
}

char* ComponentLogger::FormatLine(char* buffer, int32_t size, const char* level, const char* format,
                                  va_list arguments) {
  if (buffer == nullptr || size <= 0) return buffer;
  platform::LocalTime now = platform::CurrentLocalTime();
  char message[kLineSize];
  vsnprintf(message, sizeof message, format, arguments);
  // Level, prefix and message enter as arguments, never as the format, so a
  // percent sign in them is printed as it is.
  // A line that does not fit is cut, and loses its newline.
  if (snprintf(buffer, static_cast<size_t>(size), "%04d-%02d-%02d %02d:%02d:%02d:%03d %s_%s %s\n",
               now.year, now.month, now.day, now.hour, now.minute, now.second, now.millisecond,
               level, settings_.Prefix, message) < 0) {
    buffer[0] = '\0';
  }
  return size - 1 > kTimestampLength ? buffer + kTimestampLength : buffer;
}

}  // namespace kavri

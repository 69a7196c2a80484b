#include "secret_input.h"

#include <cstdio>
#include <cstring>

#include "host_system.h"

namespace kavri {
namespace tool {

bool ReadSecretLine(const char* prompt, char* buffer, size_t size) {
  bool complete = false;
  {
    TerminalEchoOff echoOff;
    if (prompt != nullptr && echoOff.IsTerminal()) {
      fputs(prompt, stderr);
      fflush(stderr);
    }
    // fgets, not a std::string: no copies of the secret left in freed memory.
    if (fgets(buffer, static_cast<int>(size), stdin) != nullptr) {
      size_t length = strlen(buffer);
      complete = length > 0 && buffer[length - 1] == '\n';
      if (!complete && feof(stdin)) complete = true;  // a last line without its end
      while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r')) {
        buffer[--length] = '\0';
      }
    }
    // The typed line end was not echoed either.
    if (prompt != nullptr && echoOff.IsTerminal()) fputs("\n", stderr);
  }
  if (!complete) WipeSecret(buffer, size);
  return complete;
}

void WipeSecret(void* memory, size_t size) {
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(memory);
  for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}

}  // namespace tool
}  // namespace kavri

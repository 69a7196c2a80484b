// Reading a password without leaving it behind: from standard input or the
// terminal, never from the command line.
#ifndef KAVRI_TOOLS_SECRET_INPUT_H_
#define KAVRI_TOOLS_SECRET_INPUT_H_

#include <cstddef>

namespace kavri {
namespace tool {

// Reads one line from standard input into `buffer`, without its line end.
// With `prompt` and a terminal on standard input, the prompt goes to standard
// error and the typing is not echoed. False at end of input, or when the
// line does not fit in size - 1 characters (the buffer is wiped then).
bool ReadSecretLine(const char* prompt, char* buffer, size_t size);

// Clears memory that held a secret, in a way the compiler keeps.
void WipeSecret(void* memory, size_t size);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_SECRET_INPUT_H_

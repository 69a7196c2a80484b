// The command line of one command: its options and positional arguments, and
// the checked reading of the values they carry. Every failure is a
// ToolError with exit code 2 whose message names what was wrong.
#ifndef KAVRI_TOOLS_COMMAND_LINE_H_
#define KAVRI_TOOLS_COMMAND_LINE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kavri {
namespace tool {

struct OptionRule {
  const char* name;  // with its dashes: "--flag"
  bool takesValue;
};

struct ParsedArguments {
  bool help = false;
  std::vector<std::string> positionals;
  std::map<std::string, std::string> options;  // a flag maps to ""

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  // The option's value, or null when it was not given.
  const std::string* Value(const std::string& name) const;
};

// Reads `--name value`, `--name=value` and flags; `--help` or `-h` anywhere
// sets `help`; after `--` every argument is a positional one. An option the command does not know,
// a value missing or given to a flag, or more positionals than `maxPositionals` is bad input. With
// `echoArguments` false an unexpected argument is not repeated in the
// message: it may be a secret typed in the wrong place.
ParsedArguments ParseArguments(const std::string& command, const std::vector<std::string>& args,
                               const std::vector<OptionRule>& options, size_t maxPositionals,
                               bool echoArguments = true);

// Decimal digits only, at most `maximum`; `what` names the value in messages.
uint32_t ParseUnsigned(const std::string& text, uint32_t maximum, const std::string& what);

// An account number: a decimal number of 32 bits that the module counts as
// an account, that is above 10000.
uint32_t ParseAccountNumber(const std::string& text);

// Hexadecimal digits, two per byte, at most `maxBytes` bytes.
std::vector<uint8_t> ParseHexBytes(const std::string& text, size_t maxBytes,
                                   const std::string& what);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_COMMAND_LINE_H_

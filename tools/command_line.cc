/*
 * Splits one command's arguments into options and positionals, and turns the text of single values
 * into numbers or bytes. ParseArguments knows only which options take a value; what a value must
 * look like is left to the Parse functions for numbers and hexadecimal, which a command calls
 * afterwards on what it needs. Bad input is thrown as BadInput at the first fault met, so a caller
 * never sees a half-read result.
 */
#include "command_line.h"

#include "storage/account_file_record.h"
#include "tool_error.h"

namespace kavri {
namespace tool {

namespace {

// The pointer is into the caller's vector and is good only as long as that vector is. Null means
// the command has no such option.
const OptionRule* FindOption(const std::vector<OptionRule>& options, const std::string& name) {
  for (const OptionRule& option : options) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "-5" is a (bad) number for the value checks to name, not an option.
bool LooksLikeOption(const std::string& text) {
  return text.size() > 1 && text[0] == '-' && !IsDigit(text[1]);
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const std::string* ParsedArguments::Value(const std::string& name) const {
  auto found = options.find(name);
  return found == options.end() ? nullptr : &found->second;
}

ParsedArguments ParseArguments(const std::string& command, const std::vector<std::string>& args,
                               const std::vector<OptionRule>& options, size_t maxPositionals,
                               bool echoArguments) {
  ParsedArguments parsed;
  const std::string seeHelp = " (see kavri-storage " + command + " --help)";
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      parsed.help = true;
      continue;
    }
    // A lone "-" is too short to look like an option and lands here too, as does a second "--".
    if (optionsEnded || !LooksLikeOption(arg)) {
      if (parsed.positionals.size() == maxPositionals) {
        throw BadInput(echoArguments ? "unexpected argument '" + arg + "'" + seeHelp
                                     : command + " takes options only" + seeHelp);
      }
      parsed.positionals.push_back(arg);
      continue;
    }
    size_t equals = arg.find('=');
    // Without an equals sign the position is npos, and substr then gives the whole argument as the
    // name.
    std::string name = arg.substr(0, equals);
    const OptionRule* rule = FindOption(options, name);
    if (rule == nullptr) throw BadInput("unknown option " + name + " for " + command + seeHelp);
    if (!rule->takesValue) {
      // The value is not repeated: `--password=...` must not echo it.
      if (equals != std::string::npos) throw BadInput("option " + name + " takes no value");
      parsed.options[name] = "";
      continue;
    }
    if (equals != std::string::npos) {
      parsed.options[name] = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, even "--help" or "--", so a value may
      // begin with a dash. An option given twice keeps its last value.
      parsed.options[name] = args[++i];
    } else {
      throw BadInput("option " + name + " needs a value");
    }
  }
  return parsed;
}

uint32_t ParseUnsigned(const std::string& text, uint32_t maximum, const std::string& what) {
  if (text.empty()) throw BadInput(what + " is empty");
  // 64 bits wide, so that one more digit after a value of at most 32 bits cannot overflow. With a
  // maximum of 255, "2561" stops growing at 256 and is refused.
  uint64_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) throw BadInput(what + " '" + text + "' is not a number");
    // Past the maximum the rest of the digits can only make it larger.
    if (value <= maximum) value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > maximum) {
    throw BadInput(what + " " + text + " is out of range (0 to " + std::to_string(maximum) + ")");
  }
  return static_cast<uint32_t>(value);
}

uint32_t ParseAccountNumber(const std::string& text) {
  uint32_t number = ParseUnsigned(text, 0xFFFFFFFFu, "account number");
  if (number <= kHighestInvalidUin) {
    throw BadInput("account number " + text + " is not an account: numbers start at 10001");
  }
  return number;
}

std::vector<uint8_t> ParseHexBytes(const std::string& text, size_t maxBytes,
                                   const std::string& what) {
  // Every character is checked before the conversion below, which therefore never meets the -1 of
  // HexDigitValue. Empty text passes all the checks and gives no bytes.
  for (char c : text) {
    if (HexDigitValue(c) < 0) {
      throw BadInput(what + " '" + text + "' is not hexadecimal (digits 0-9, a-f only)");
    }
  }
  if (text.size() % 2 != 0) {
    throw BadInput(what + " '" + text + "' has an odd number of digits (two per byte)");
  }
  if (text.size() / 2 > maxBytes) {
    throw BadInput(what + " holds " + std::to_string(text.size() / 2) + " bytes, at most " +
                   std::to_string(maxBytes) + " fit");
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    // The first digit of a pair is the high half: "1fA0" gives 1 * 16 + 15 = 31, then 10 * 16 + 0
    // = 160.
    bytes.push_back(static_cast<uint8_t>(HexDigitValue(text[i]) * 16 + HexDigitValue(text[i + 1])));
  }
  return bytes;
}

}  // namespace tool
}  // namespace kavri

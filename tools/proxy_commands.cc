// The proxy settings: shown with the password hidden, and changed field by
// field with the password read from standard input or the terminal only;
// a stored password this user cannot read is never saved over unasked, and
// what was saved is read back before the tool says so.
#include <cstring>
#include <iostream>

#include "command_line.h"
#include "commands.h"
#include "failure_report.h"
#include "protection_key.h"
#include "proxy_fields.h"
#include "secret_input.h"
#include "text_output.h"
#include "tool_error.h"

namespace kavri {
namespace tool {

namespace {

// Printed by both forms of the command. The port range, the two types and the option names are
// written again in SetProxy and RunProxy, so a change to one must be made in the other.
const char kProxyHelp[] =
    "usage: kavri-storage proxy [--json] [--show-password]\n"
    "       kavri-storage proxy set OPTION... [--json]\n"
    "\n"
    "Shows the proxy settings as the module gives them to this user. The\n"
    "password shows as \"set\" or \"none\": the module gives none when none is\n"
    "stored, and when the stored one was protected by another user or on another\n"
    "computer.\n"
    "\n"
    "  --json            one JSON object: installation, useProxy, type, host, port,\n"
    "                    user, domain, passwordSet (and password), passwordUnreadable\n"
    "  --show-password   the password in clear too\n"
    "\n"
    "proxy set changes the fields given and keeps the others, then reads the\n"
    "settings back: exit code 1, naming what was not stored, when they differ.\n"
    "  --use, --no-use       use the proxy or not\n"
    "  --type 1|2            the host's two kinds of proxy, stored as given\n"
    "  --host HOST           the proxy's address\n"
    "  --port N              0 to 65535\n"
    "  --user NAME           the user name\n"
    "  --domain DOMAIN       the user's domain\n"
    "  --password            asks for the password, without echo\n"
    "  --password-stdin      reads the password from the first line of standard input\n"
    "  --clear-password      clears the stored password (--no-password, its earlier\n"
    "                        name, does the same)\n"
    "  --json                {installation, saved: true, password: kept|set|cleared,\n"
    "                        proxy: {as proxy --json}}\n"
    "The password is stored only in protected form, readable by the same user\n"
    "on the same computer. It is never taken from the command line. Without a\n"
    "password option it is kept; a stored password you cannot read (saved by\n"
    "another user, or under another key) is then not saved over: proxy set\n"
    "refuses, and writes nothing, until you give a new one or --clear-password.\n";

// Refuses text that would not fit a proxy field or that spans lines. The length is counted in
// bytes, so a character encoded in two bytes counts twice. SetProxy calls this before the module
// is loaded, so a bad value costs nothing.
void CheckText(const std::string& text, const std::string& what) {
  if (text.size() > kMaxProxyText) {
    throw BadInput(what + " is " + std::to_string(text.size()) + " characters long, at most " +
                   std::to_string(kMaxProxyText) + " fit");
  }
  if (text.find_first_of("\r\n") != std::string::npos) {
    throw BadInput(what + " holds a line break");
  }
}

// Reads the settings through the module, then prints them as JSON or as a table. The settings hold
// the password in clear whether or not it will be shown, so they are wiped once the output has
// been composed.
int ShowProxy(const ToolOptions& options, const ParsedArguments& parsed) {
  CheckInstallation();
  ProxySettings settings;
  {
    // The inner block ends the session before anything is printed: the component is released and
    // the module unloaded, and only the copied settings remain.
    ModuleSession session(options.module);
    settings = ReadProxySettings(session.Storage());
  }
  const bool passwordSet = settings.ProxyUserPwd[0] != '\0';
  // The module gives no password when the stored one cannot be opened by
  // this user: that is told, not passed off as none.
  const bool unreadable = StoredPasswordUnreadable(settings);
  const bool show = parsed.Has("--show-password");

  if (parsed.Has("--json")) {
    JsonWriter json(std::cout);
    json.BeginObject().Key("installation").String(ToolDirectory());
    WriteProxyFields(json, settings, show, ProxyTextForm::kShown);
    json.Key("passwordUnreadable").Bool(unreadable);
    json.EndObject();
    std::cout << '\n';
  } else {
    // The order of the tests matters: an unreadable password also arrives empty, so it has to be
    // recognised before the test that would call it "none". The clear text is used only with
    // --show-password.
    std::string password = unreadable     ? std::string(kUnreadablePassword)
                           : !passwordSet ? "none"
                           : show         ? ProxyText(settings.ProxyUserPwd)
                                          : "set";
    PrintInstallation();
    Table table;
    table.AddRow({"use proxy", settings.IfUseProxy != 0 ? "yes" : "no"});
    table.AddRow({"type", KnownProxyType(settings) ? std::to_string(settings.ProxyType)
                                                   : "unknown (not 1 or 2)"});
    table.AddRow({"host", ProxyText(settings.ProxyIP)});
    table.AddRow({"port", std::to_string(settings.ProxyPort)});
    table.AddRow({"user", ProxyText(settings.ProxyUserName)});
    table.AddRow({"domain", ProxyText(settings.ProxyDomain)});
    table.AddRow({"password", password});
    table.Print(std::cout);
    // This string may be a second copy of the clear password, apart from the one in settings, so
    // it is wiped by itself.
    WipeSecret(&password[0], password.size());
  }
  WipeSecret(settings.ProxyUserPwd, sizeof settings.ProxyUserPwd);
  // Output is buffered, so a full disk or a closed pipe may show only at the flush. Without this
  // check the command would report success for output that never arrived.
  if (!FlushOutput()) {
    throw OperationFailed("standard output could not be written: " + OutputError());
  }
  return kExitSuccess;
}

// Reads the new password as asked: kSet with it in `password`, kCleared
// with the empty one, kKept when no password option was given.
PasswordChange ReadNewPassword(const ParsedArguments& parsed, char (&password)[kProxyTextSize]) {
  const bool prompt = parsed.Has("--password");
  const bool fromStdin = parsed.Has("--password-stdin");
  // Both names of the option fold into one flag, so giving the two together counts once in the sum
  // below and is accepted.
  const bool clear = parsed.Has("--clear-password") || parsed.Has("--no-password");
  // Each flag adds 0 or 1: --password with --clear-password gives 2 and is refused, while none at
  // all gives 0 and means the password is kept.
  if (prompt + fromStdin + clear > 1) {
    throw BadInput("give one of --password, --password-stdin and --clear-password");
  }
  // The parameter is a reference to an array, so sizeof covers the whole buffer rather than a
  // pointer. The zeroes are themselves the result for kCleared, and they end the text that is
  // copied in below.
  memset(password, 0, sizeof password);
  if (clear) return PasswordChange::kCleared;
  if (!prompt && !fromStdin) return PasswordChange::kKept;
  // One byte more than the module keeps, to see a password that is too long.
  char line[kProxyTextSize + 1];
  // Only --password passes a prompt. When the read fails, the end-of-file flag of standard input
  // chooses between the two messages.
  if (!ReadSecretLine(prompt ? "proxy password: " : nullptr, line, sizeof line)) {
    throw BadInput(feof(stdin) ? "no password on standard input"
                               : "the password is longer than " + std::to_string(kMaxProxyText) +
                                     " characters");
  }
  size_t length = strlen(line);
  // An empty line is refused rather than taken as a wish to clear, so a script whose password
  // source came up empty does not erase the stored one.
  if (length == 0) {
    throw BadInput("the password is empty (to clear it, give --clear-password)");
  }
  // Catches the password that just fits the larger line buffer but not the module's field. It has
  // been read in full by now, so it is wiped before the throw.
  if (length > kMaxProxyText) {
    WipeSecret(line, sizeof line);
    throw BadInput("the password is longer than " + std::to_string(kMaxProxyText) + " characters");
  }
  memcpy(password, line, length);
  WipeSecret(line, sizeof line);
  return PasswordChange::kSet;
}

// Changes the settings in a fixed order: arguments are checked first, then the installation and
// its owner, then the password is read, and only then is the module loaded. A mistake on the
// command line is thus reported before anyone is asked for a password. The stored settings are
// read, changed, saved and read again in one session, and success is told only when the second
// reading matches what was wanted.
int SetProxy(const ToolOptions& options, const Arguments& args) {
  ParsedArguments parsed = ParseArguments("proxy set", args,
                                          {{"--use", false},
                                           {"--no-use", false},
                                           {"--type", true},
                                           {"--host", true},
                                           {"--port", true},
                                           {"--user", true},
                                           {"--domain", true},
                                           {"--password", false},
                                           {"--password-stdin", false},
                                           {"--clear-password", false},
                                           {"--no-password", false},
                                           {"--json", false}},
                                          0, /*echoArguments=*/false);
  if (parsed.help) {
    std::cout << kProxyHelp;
    return kExitSuccess;
  }
  // --json only chooses the form of the answer, so alone it would save the settings with nothing
  // changed.
  if (parsed.options.empty() || (parsed.options.size() == 1 && parsed.Has("--json"))) {
    throw BadInput("proxy set needs at least one option");
  }
  if (parsed.Has("--use") && parsed.Has("--no-use")) {
    throw BadInput("give --use or --no-use, not both");
  }
  int32_t type = 0;
  if (const std::string* text = parsed.Value("--type")) {
    // The limit keeps the number within 32 bits, so the cast cannot turn a larger one such as
    // 4294967297 into a valid 1. 4294967295 becomes -1 and is refused on the next line.
    type = static_cast<int32_t>(ParseUnsigned(*text, 0xFFFFFFFFu, "proxy type"));
    if (type != 1 && type != 2) throw BadInput("proxy type " + *text + " is neither 1 nor 2");
  }
  // This 0 is only a placeholder: the port is copied into the settings when --port was given, so
  // leaving the option out does not reset the stored port.
  uint16_t port = 0;
  if (const std::string* text = parsed.Value("--port")) {
    port = static_cast<uint16_t>(ParseUnsigned(*text, 65535, "port"));
  }
  static const struct {
    const char* option;
    const char* what;
  } kTexts[] = {{"--host", "host"}, {"--user", "user name"}, {"--domain", "domain"}};
  for (const auto& text : kTexts) {
    if (const std::string* value = parsed.Value(text.option)) CheckText(*value, text.what);
  }
  CheckInstallation();
  RequireOwner(options);

  // The three holders of a password are declared outside the try block so that the handler can
  // still reach and wipe them.
  char password[kProxyTextSize];
  const PasswordChange change = ReadNewPassword(parsed, password);
  ProxySettings wanted = {};
  ProxySettings stored = {};
  int32_t answer = 0;
  try {
    ModuleSession session(options.module);
    // Starting from the stored settings is what keeps the fields that no option names, the
    // password among them.
    wanted = ReadProxySettings(session.Storage());
    // Saved, a type the module does not know would become type 1.
    if (!KnownProxyType(wanted) && !parsed.Has("--type")) {
      throw BadInput("the stored proxy type is neither 1 nor 2: give --type 1 or --type 2");
    }
    // An unreadable password reads as empty, and saving these settings unchanged would put that
    // empty value in its place. The check therefore comes before the save and applies only when no
    // password option was given.
    if (change == PasswordChange::kKept && StoredPasswordUnreadable(wanted)) {
      throw BadInput(std::string(kUnreadablePassword) +
                     ": give the password to replace it (--password-stdin, or --password to be "
                     "asked) or --clear-password to clear it; nothing was saved");
    }
    if (parsed.Has("--use")) wanted.IfUseProxy = 1;
    if (parsed.Has("--no-use")) wanted.IfUseProxy = 0;
    if (parsed.Has("--type")) wanted.ProxyType = type;
    if (parsed.Has("--port")) wanted.ProxyPort = port;
    if (const std::string* host = parsed.Value("--host")) SetProxyText(wanted.ProxyIP, *host);
    if (const std::string* user = parsed.Value("--user")) {
      SetProxyText(wanted.ProxyUserName, *user);
    }
    if (const std::string* domain = parsed.Value("--domain")) {
      SetProxyText(wanted.ProxyDomain, *domain);
    }
    // For kCleared the buffer is all zeroes, so the same copy empties the field. For kKept it is
    // skipped, and the password read from the module goes back as it was.
    if (change != PasswordChange::kKept) memcpy(wanted.ProxyUserPwd, password, sizeof password);
    // The answer is only noted here. The settings are read back even after a refused save, so that
    // the error can name the fields that differ.
    answer = session.Storage().SaveProxySettings(&wanted);
    stored = ReadProxySettings(session.Storage());
  } catch (...) {
    // Also runs for the refusals thrown above, not just for failures of the module. The exception
    // then goes on unchanged.
    WipeSecret(password, sizeof password);
    WipeSecret(wanted.ProxyUserPwd, sizeof wanted.ProxyUserPwd);
    WipeSecret(stored.ProxyUserPwd, sizeof stored.ProxyUserPwd);
    throw;
  }
  // Must come before the wipes, because it compares against wanted. stored is still needed for the
  // output and is wiped later.
  const std::vector<std::string> differing = DifferingProxyFields(wanted, stored);
  WipeSecret(password, sizeof password);
  WipeSecret(wanted.ProxyUserPwd, sizeof wanted.ProxyUserPwd);
  // Either sign is enough to fail: an answer of 0 from the save, or a field that came back
  // different although the save reported success.
  if (answer == 0 || !differing.empty()) {
    WipeSecret(stored.ProxyUserPwd, sizeof stored.ProxyUserPwd);
    throw OperationFailed(UnstoredProxyMessage(answer, differing));
  }
  if (change == PasswordChange::kSet && stored.ProxyUserPwd[0] != '\0') {
    WarnOfOtherUsersPassword();
  }
  const bool passwordStored = stored.ProxyUserPwd[0] != '\0';
  if (parsed.Has("--json")) {
    JsonWriter json(std::cout);
    json.BeginObject().Key("installation").String(ToolDirectory());
    json.Key("saved").Bool(true);
    json.Key("password").String(PasswordChangeName(change));
    json.Key("proxy").BeginObject();
    // The false keeps the password itself out of the answer; proxy set has no option to show it.
    WriteProxyFields(json, stored, false, ProxyTextForm::kShown);
    json.EndObject().EndObject();
    std::cout << '\n';
  } else {
    PrintInstallation();
    std::cout << "saved the proxy settings; the password "
              << (change != PasswordChange::kKept ? PasswordChangeName(change)
                  : passwordStored                ? "kept"
                                                  : "kept (none is stored)")
              << '\n';
  }
  WipeSecret(stored.ProxyUserPwd, sizeof stored.ProxyUserPwd);
  // The save has already happened, so the message says so: the exit code alone would suggest that
  // nothing was changed.
  if (!FlushOutput()) {
    throw OperationFailed(
        "the proxy settings are saved, but standard output could not be written: " + OutputError());
  }
  return kExitSuccess;
}

}  // namespace

int RunProxy(const ToolOptions& options, const Arguments& args) {
  // "set" is recognised only as the first argument and is cut off before the rest is parsed.
  // Anything else is handled as the showing form, with its own shorter list of options.
  if (!args.empty() && args[0] == "set")
    return SetProxy(options, Arguments(args.begin() + 1, args.end()));
  ParsedArguments parsed =
      ParseArguments("proxy", args, {{"--json", false}, {"--show-password", false}}, 0);
  if (parsed.help) {
    std::cout << kProxyHelp;
    return kExitSuccess;
  }
  return ShowProxy(options, parsed);
}

}  // namespace tool
}  // namespace kavri

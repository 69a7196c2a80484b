// The proxy settings: shown with the password hidden, and changed field by
// field with the password read from standard input or the terminal only.
#include <cstring>
#include <iostream>

#include "command_line.h"
#include "commands.h"
#include "ini_lookup.h"
#include "secret_input.h"
#include "text_output.h"
#include "tool_error.h"

namespace kavri {
namespace tool {

namespace {

const char kProxyHelp[] =
    "usage: kavri-storage proxy [--json] [--show-password]\n"
    "       kavri-storage proxy set OPTION...\n"
    "\n"
    "Shows the proxy settings. The password shows as \"set\" or \"not set\".\n"
    "\n"
    "  --json            one JSON object: useProxy, type, host, port, user,\n"
    "                    domain, passwordSet, passwordReadable (and password)\n"
    "  --show-password   the password in clear too\n"
    "\n"
    "proxy set changes the fields given and keeps the others:\n"
    "  --use, --no-use       use the proxy or not\n"
    "  --type 1|2            the proxy type\n"
    "  --host HOST           the proxy's address\n"
    "  --port N              0 to 65535\n"
    "  --user NAME           the user name\n"
    "  --domain DOMAIN       the user's domain\n"
    "  --password            asks for the password, without echo\n"
    "  --password-stdin      reads the password from the first line of standard input\n"
    "  --no-password         clears the stored password\n"
    "The password is stored only in protected form, readable by the same user\n"
    "on the same computer. It is never taken from the command line.\n";

// Texts the module stores: 127 characters at most, on one line.
constexpr size_t kMaxText = kProxyTextSize - 1;

std::string FieldText(const char (&field)[kProxyTextSize]) {
  return std::string(field, strnlen(field, kMaxText));
}

void CheckText(const std::string& text, const std::string& what) {
  if (text.size() > kMaxText) {
    throw BadInput(what + " is " + std::to_string(text.size()) + " characters long, at most " +
                   std::to_string(kMaxText) + " fit");
  }
  if (text.find_first_of("\r\n") != std::string::npos) {
    throw BadInput(what + " holds a line break");
  }
}

void SetField(char (&field)[kProxyTextSize], const std::string& text) {
  memset(field, 0, sizeof field);
  memcpy(field, text.data(), text.size());
}

std::string InfoFilePath() { return JoinPath(ToolDirectory(), "Config/Info.ini"); }

// The module gives an empty password both when none is stored and when the
// stored one cannot be unprotected here; only the file tells them apart.
bool StoredPasswordInFile() {
  return !LookUpIniValue(InfoFilePath(), "ProxySet", "ProxyUserPwd").empty();
}

ProxySettings ReadSettings(IClientStorage& storage) {
  ProxySettings settings = {};
  // Left as it is by the module when the stored type is neither 0 nor 1.
  settings.ProxyType = 0;
  if (storage.GetProxySettings(&settings) == 0) {
    WipeSecret(settings.ProxyUserPwd, sizeof settings.ProxyUserPwd);
    throw OperationFailed("the module could not read the proxy settings");
  }
  return settings;
}

int ShowProxy(const ModuleOptions& module, const ParsedArguments& parsed) {
  CheckInstallation();
  ProxySettings settings;
  {
    ModuleSession session(module);
    settings = ReadSettings(session.Storage());
  }
  const bool readable = settings.ProxyUserPwd[0] != '\0';
  const bool passwordSet = readable || StoredPasswordInFile();
  const bool show = parsed.Has("--show-password");
  const bool knownType = settings.ProxyType == 1 || settings.ProxyType == 2;

  if (parsed.Has("--json")) {
    JsonWriter json(std::cout);
    json.BeginObject();
    json.Key("useProxy").Bool(settings.IfUseProxy != 0);
    json.Key("type");
    if (knownType) {
      json.Number(static_cast<uint64_t>(settings.ProxyType));
    } else {
      json.Null();
    }
    json.Key("host").String(FieldText(settings.ProxyIP));
    json.Key("port").Number(settings.ProxyPort);
    json.Key("user").String(FieldText(settings.ProxyUserName));
    json.Key("domain").String(FieldText(settings.ProxyDomain));
    json.Key("passwordSet").Bool(passwordSet);
    json.Key("passwordReadable").Bool(readable || !passwordSet);
    if (show) json.Key("password").String(FieldText(settings.ProxyUserPwd));
    json.EndObject();
    std::cout << '\n';
  } else {
    std::string password = !passwordSet ? "not set"
                           : !readable  ? "set, but not readable by this user on this computer"
                           : show       ? FieldText(settings.ProxyUserPwd)
                                        : "set";
    Table table;
    table.AddRow({"use proxy", settings.IfUseProxy != 0 ? "yes" : "no"});
    table.AddRow({"type", knownType ? std::to_string(settings.ProxyType) : "unknown"});
    table.AddRow({"host", FieldText(settings.ProxyIP)});
    table.AddRow({"port", std::to_string(settings.ProxyPort)});
    table.AddRow({"user", FieldText(settings.ProxyUserName)});
    table.AddRow({"domain", FieldText(settings.ProxyDomain)});
    table.AddRow({"password", password});
    table.Print(std::cout);
    WipeSecret(&password[0], password.size());
  }
  WipeSecret(settings.ProxyUserPwd, sizeof settings.ProxyUserPwd);
  return kExitSuccess;
}

// Reads the new password as asked; false when no password option was given.
bool ReadNewPassword(const ParsedArguments& parsed, char (&password)[kProxyTextSize]) {
  const bool prompt = parsed.Has("--password");
  const bool fromStdin = parsed.Has("--password-stdin");
  const bool clear = parsed.Has("--no-password");
  if (prompt + fromStdin + clear > 1) {
    throw BadInput("give one of --password, --password-stdin and --no-password");
  }
  memset(password, 0, sizeof password);
  if (clear) return true;
  if (!prompt && !fromStdin) return false;
  // One byte more than the module keeps, to see a password that is too long.
  char line[kProxyTextSize + 1];
  if (!ReadSecretLine(prompt ? "proxy password: " : nullptr, line, sizeof line)) {
    throw BadInput(feof(stdin)
                       ? "no password on standard input"
                       : "the password is longer than " + std::to_string(kMaxText) + " characters");
  }
  size_t length = strlen(line);
  if (length == 0) {
    throw BadInput("the password is empty (to clear it, give --no-password)");
  }
  if (length > kMaxText) {
    WipeSecret(line, sizeof line);
    throw BadInput("the password is longer than " + std::to_string(kMaxText) + " characters");
  }
  memcpy(password, line, length);
  WipeSecret(line, sizeof line);
  return true;
}

int SetProxy(const ModuleOptions& module, const Arguments& args) {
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
                                           {"--no-password", false}},
                                          0, /*echoArguments=*/false);
  if (parsed.help) {
    std::cout << kProxyHelp;
    return kExitSuccess;
  }
  if (parsed.options.empty()) throw BadInput("proxy set needs at least one option");
  if (parsed.Has("--use") && parsed.Has("--no-use")) {
    throw BadInput("give --use or --no-use, not both");
  }
  int32_t type = 0;
  if (const std::string* text = parsed.Value("--type")) {
    type = static_cast<int32_t>(ParseUnsigned(*text, 0xFFFFFFFFu, "proxy type"));
    if (type != 1 && type != 2) throw BadInput("proxy type " + *text + " is neither 1 nor 2");
  }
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

  char password[kProxyTextSize];
  const bool newPassword = ReadNewPassword(parsed, password);
  ProxySettings settings = {};
  int32_t answer = 0;
  try {
    ModuleSession session(module);
    settings = ReadSettings(session.Storage());
    // Saving the empty text that the module gave back would delete the
    // stored password.
    if (!newPassword && settings.ProxyUserPwd[0] == '\0' && StoredPasswordInFile()) {
      throw BadInput(
          "the stored password cannot be read by this user on this computer, and saving "
          "would lose it: give a new one (--password or --password-stdin) or --no-password");
    }
    if (parsed.Has("--use")) settings.IfUseProxy = 1;
    if (parsed.Has("--no-use")) settings.IfUseProxy = 0;
    if (parsed.Has("--type")) settings.ProxyType = type;
    if (parsed.Has("--port")) settings.ProxyPort = port;
    if (const std::string* host = parsed.Value("--host")) SetField(settings.ProxyIP, *host);
    if (const std::string* user = parsed.Value("--user")) SetField(settings.ProxyUserName, *user);
    if (const std::string* domain = parsed.Value("--domain")) {
      SetField(settings.ProxyDomain, *domain);
    }
    if (newPassword) memcpy(settings.ProxyUserPwd, password, sizeof password);
    answer = session.Storage().SaveProxySettings(&settings);
  } catch (...) {
    WipeSecret(password, sizeof password);
    WipeSecret(settings.ProxyUserPwd, sizeof settings.ProxyUserPwd);
    throw;
  }
  WipeSecret(password, sizeof password);
  WipeSecret(settings.ProxyUserPwd, sizeof settings.ProxyUserPwd);
  if (answer == 0) throw OperationFailed("the module could not save the proxy settings");
  std::cout << "saved the proxy settings\n";
  return kExitSuccess;
}

}  // namespace

int RunProxy(const ModuleOptions& module, const Arguments& args) {
  if (!args.empty() && args[0] == "set")
    return SetProxy(module, Arguments(args.begin() + 1, args.end()));
  ParsedArguments parsed =
      ParseArguments("proxy", args, {{"--json", false}, {"--show-password", false}}, 0);
  if (parsed.help) {
    std::cout << kProxyHelp;
    return kExitSuccess;
  }
  return ShowProxy(module, parsed);
}

}  // namespace tool
}  // namespace kavri

// export and import: the installation's accounts, last account and proxy
// settings as one JSON document, to move an installation to another user or
// computer. Import writes through the module's own operations.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "account_file_report.h"
#include "account_file_rewrite.h"
#include "command_line.h"
#include "commands.h"
#include "proxy_fields.h"
#include "secret_input.h"
#include "text_output.h"
#include "tool_error.h"

namespace kavri {
namespace tool {

namespace {

const char kFormat[] = "kavri-storage export";
constexpr int kVersion = 1;

const char kExportHelp[] =
    "usage: kavri-storage export [--file F] [--include-password [--yes]] [--json]\n"
    "\n"
    "Writes the installation's saved accounts (number, save time, incognito\n"
    "option, flag, data), the account used last and the proxy settings as one\n"
    "JSON document (see the README), to standard output or a new file F.\n"
    "\n"
    "  --file F             writes the document to F, a new file private to you\n"
    "  --include-password   the proxy password too, in clear, after you confirm at\n"
    "                       the terminal; without it the document says only\n"
    "                       whether one is set\n"
    "  --yes                confirms --include-password without asking\n"
    "  --json               with --file: {installation, file, accounts,\n"
    "                       passwordIncluded} on standard output\n";

const char kImportHelp[] =
    "usage: kavri-storage import [--file F] [--json]\n"
    "\n"
    "Saves the accounts, the last account and the proxy settings of an exported\n"
    "document (from F, or standard input) into this installation through the\n"
    "module, oldest account first, then gives the accounts their exported save\n"
    "times back. A password in the document is protected again for you; without\n"
    "one the installation keeps its own. A document this tool does not\n"
    "understand is refused before anything is written.\n"
    "\n"
    "  --json   {installation, accounts, lastAccount, passwordImported, warnings}\n";

// --- export -----------------------------------------------------------------

bool ConfirmPassword(const ParsedArguments& parsed) {
  if (parsed.Has("--yes")) return true;
  if (!InputIsTerminal()) {
    throw BadInput(
        "--include-password writes the password in clear: confirm at a terminal, "
        "or give --yes");
  }
  std::cerr << "The document will hold the proxy password in clear. Go on? [y/N] ";
  std::string answer;
  std::getline(std::cin, answer);
  return answer == "y" || answer == "Y" || answer == "yes";
}

}  // namespace

int RunExport(const ToolOptions& options, const Arguments& args) {
  ParsedArguments parsed = ParseArguments(
      "export", args,
      {{"--file", true}, {"--include-password", false}, {"--yes", false}, {"--json", false}}, 0);
  if (parsed.help) {
    std::cout << kExportHelp;
    return kExitSuccess;
  }
  const std::string* file = parsed.Value("--file");
  if (file != nullptr && LookAt(*file).exists) {
    throw BadInput(*file + " exists: name a new file");
  }
  const bool withPassword = parsed.Has("--include-password");
  CheckInstallation();
  if (withPassword && !ConfirmPassword(parsed)) throw BadInput("not confirmed: nothing exported");

  AccountList list = {};
  uint32_t last = 0;
  bool hasLast = false;
  ProxySettings settings;
  {
    ModuleSession session(options.module);
    if (session.Storage().GetAccountList(&list) == 0) {
      throw OperationFailed("the module could not list the accounts");
    }
    hasLast = session.Storage().GetLastUin(&last) == 1;
    settings = ReadProxySettings(session.Storage());
  }
  list.Count = std::min<uint16_t>(list.Count, kAccountListCapacity);

  std::ostringstream document;
  {
    JsonWriter json(document);
    json.BeginObject();
    json.Key("format").String(kFormat);
    json.Key("version").Number(kVersion);
    json.Key("installation").String(ToolDirectory());
    json.Key("accounts").BeginArray();
    for (uint32_t i = 0; i < list.Count; ++i) {
      const AccountInfo& entry = list.Entries[i];
      json.BeginObject();
      json.Key("number").Number(entry.Uin);
      json.Key("saveTime").Number(entry.SaveTime);
      json.Key("incognito").Bool(entry.IfIncog != 0);
      json.Key("flag").Number(entry.AccountFlag);
      json.Key("data").String(HexText(entry.AccountData, sizeof entry.AccountData));
      json.EndObject();
    }
    json.EndArray();
    json.Key("lastAccount");
    if (hasLast) {
      json.Number(last);
    } else {
      json.Null();
    }
    json.Key("proxy").BeginObject();
    WriteProxyFields(json, settings, withPassword, ProxyTextForm::kByteForByte);
    json.EndObject().EndObject();
  }
  WipeSecret(settings.ProxyUserPwd, sizeof settings.ProxyUserPwd);
  std::string text = document.str() + "\n";
  if (file == nullptr) {
    std::cout << text;
    WipeSecret(&text[0], text.size());
    return kExitSuccess;
  }
  std::string why;
  const bool written = ReplaceFileDurably(*file, text, &why);
  WipeSecret(&text[0], text.size());
  if (!written) throw OperationFailed(why);
  if (parsed.Has("--json")) {
    JsonWriter json(std::cout);
    json.BeginObject().Key("installation").String(ToolDirectory());
    json.Key("file").String(*file);
    json.Key("accounts").Number(list.Count);
    json.Key("passwordIncluded").Bool(withPassword);
    json.EndObject();
    std::cout << '\n';
  } else {
    PrintInstallation();
    std::cout << "exported " << list.Count << " account(s), the last account and the proxy settings"
              << (withPassword ? " with the password" : "") << " to " << *file << '\n';
  }
  return kExitSuccess;
}

// --- import -----------------------------------------------------------------

namespace {

using Json = nlohmann::json;

struct ImportedDocument {
  std::vector<AccountInfo> accounts;  // as the document lists them
  bool hasLast = false;
  uint32_t last = 0;
  ProxySettings proxy = {};
  bool hasPassword = false;
  bool passwordSet = false;
};

[[noreturn]] void Refuse(const std::string& what) {
  throw BadInput("the document is not one this tool reads: " + what + "; nothing was imported");
}

void OnlyKeys(const Json& object, const std::string& where, const std::vector<std::string>& known) {
  for (auto item = object.begin(); item != object.end(); ++item) {
    if (std::find(known.begin(), known.end(), item.key()) == known.end()) {
      Refuse("unknown key \"" + item.key() + "\" in " + where);
    }
  }
}

const Json& Member(const Json& object, const char* key, const std::string& where) {
  auto found = object.find(key);
  if (found == object.end()) Refuse(where + " lacks \"" + key + "\"");
  return *found;
}

uint32_t Unsigned(const Json& value, uint64_t maximum, const std::string& what) {
  if (!value.is_number_unsigned() || value.get<uint64_t>() > maximum) {
    Refuse(what + " is not a number from 0 to " + std::to_string(maximum));
  }
  return static_cast<uint32_t>(value.get<uint64_t>());
}

bool Boolean(const Json& value, const std::string& what) {
  if (!value.is_boolean()) Refuse(what + " is not true or false");
  return value.get<bool>();
}

std::string Text(const Json& value, const std::string& what) {
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1 && value.contains("hex") &&
             value["hex"].is_string()) {
    try {
      std::vector<uint8_t> bytes =
          ParseHexBytes(value["hex"].get<std::string>(), kMaxProxyText, what);
      text.assign(bytes.begin(), bytes.end());
    } catch (const ToolError& error) {
      Refuse(error.what());
    }
  } else {
    Refuse(what + " is not a text");
  }
  if (text.size() > kMaxProxyText) Refuse(what + " is longer than 127 characters");
  if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    Refuse(what + " holds a line break or a zero byte");
  }
  return text;
}

ImportedDocument ReadDocument(const std::string& bytes) {
  Json json;
  try {
    json = Json::parse(bytes);
  } catch (const Json::exception& error) {
    Refuse(std::string("not JSON (") + error.what() + ")");
  }
  if (!json.is_object()) Refuse("not a JSON object");
  auto format = json.find("format");
  if (format == json.end() || !format->is_string() || format->get<std::string>() != kFormat) {
    Refuse("its \"format\" is not \"" + std::string(kFormat) + "\"");
  }
  const Json& version = Member(json, "version", "the document");
  if (!version.is_number_integer() || version.get<int64_t>() != kVersion) {
    Refuse("its version is " + version.dump() + ", and this tool reads version " +
           std::to_string(kVersion));
  }
  OnlyKeys(json, "the document",
           {"format", "version", "installation", "accounts", "lastAccount", "proxy"});

  ImportedDocument document;
  const Json& accounts = Member(json, "accounts", "the document");
  if (!accounts.is_array()) Refuse("\"accounts\" is not a list");
  for (size_t i = 0; i < accounts.size(); ++i) {
    const Json& account = accounts[i];
    const std::string where = "account " + std::to_string(i + 1);
    if (!account.is_object()) Refuse(where + " is not an object");
    OnlyKeys(account, where, {"number", "saveTime", "incognito", "flag", "data"});
    AccountInfo info = {};
    info.Size = sizeof info;
    info.Uin = Unsigned(Member(account, "number", where), 0xFFFFFFFFu, where + "'s number");
    if (info.Uin <= 10000)
      Refuse(where + "'s number " + std::to_string(info.Uin) +
             " is no account (numbers start at 10001)");
    info.SaveTime =
        Unsigned(Member(account, "saveTime", where), 0xFFFFFFFFu, where + "'s saveTime");
    info.IfIncog = Boolean(Member(account, "incognito", where), where + "'s incognito") ? 1 : 0;
    info.AccountFlag = Unsigned(Member(account, "flag", where), 255, where + "'s flag");
    const Json& data = Member(account, "data", where);
    if (!data.is_string()) Refuse(where + "'s data is not a text");
    try {
      std::vector<uint8_t> parsed =
          ParseHexBytes(data.get<std::string>(), sizeof info.AccountData, where + "'s data");
      std::copy(parsed.begin(), parsed.end(), info.AccountData);
    } catch (const ToolError& error) {
      Refuse(error.what());
    }
    for (const AccountInfo& other : document.accounts) {
      if (other.Uin == info.Uin) Refuse("account " + std::to_string(info.Uin) + " is there twice");
    }
    document.accounts.push_back(info);
  }
  const Json& last = Member(json, "lastAccount", "the document");
  if (!last.is_null()) {
    document.hasLast = true;
    document.last = Unsigned(last, 0xFFFFFFFFu, "lastAccount");
    if (std::none_of(document.accounts.begin(), document.accounts.end(),
                     [&](const AccountInfo& info) { return info.Uin == document.last; })) {
      Refuse("lastAccount " + std::to_string(document.last) + " is not among its accounts");
    }
  }

  const Json& proxy = Member(json, "proxy", "the document");
  if (!proxy.is_object()) Refuse("\"proxy\" is not an object");
  OnlyKeys(proxy, "proxy",
           {"useProxy", "type", "host", "port", "user", "domain", "passwordSet", "password"});
  ProxySettings& settings = document.proxy;
  settings.Size = sizeof settings;
  settings.IfUseProxy = Boolean(Member(proxy, "useProxy", "proxy"), "useProxy") ? 1 : 0;
  const Json& type = Member(proxy, "type", "proxy");
  settings.ProxyType = static_cast<int32_t>(type.is_null() ? 0 : Unsigned(type, 2, "type"));
  if (!KnownProxyType(settings)) Refuse("the proxy type is neither 1 nor 2");
  settings.ProxyPort =
      static_cast<uint16_t>(Unsigned(Member(proxy, "port", "proxy"), 65535, "port"));
  SetProxyText(settings.ProxyIP, Text(Member(proxy, "host", "proxy"), "host"));
  SetProxyText(settings.ProxyUserName, Text(Member(proxy, "user", "proxy"), "user"));
  SetProxyText(settings.ProxyDomain, Text(Member(proxy, "domain", "proxy"), "domain"));
  document.passwordSet = Boolean(Member(proxy, "passwordSet", "proxy"), "passwordSet");
  auto password = proxy.find("password");
  if (password != proxy.end()) {
    std::string text = Text(*password, "password");
    document.hasPassword = true;
    SetProxyText(settings.ProxyUserPwd, text);
    WipeSecret(&text[0], text.size());
  }
  return document;
}

// The account saved last: it becomes the last account, and keeps its flag
// and data alone. The document's last account; without one, the account
// with a flag or data, else the newest.
const AccountInfo* FinalAccount(const ImportedDocument& document) {
  static const uint8_t kNoData[sizeof(AccountInfo::AccountData)] = {};
  const AccountInfo* final = nullptr;
  for (const AccountInfo& info : document.accounts) {
    if (document.hasLast
            ? info.Uin == document.last
            : info.AccountFlag != 0 || memcmp(info.AccountData, kNoData, sizeof kNoData) != 0) {
      return &info;
    }
    if (final == nullptr || info.SaveTime > final->SaveTime) final = &info;
  }
  return final;
}

// The order of the saves: the document's (newest first, as a listing gives
// them), so that the account file holds them in that order and a listing
// gives equally old accounts in it too; then the final account again.
std::vector<AccountInfo> SaveOrder(const ImportedDocument& document) {
  std::vector<AccountInfo> order = document.accounts;
  const AccountInfo* final = FinalAccount(document);
  if (final != nullptr && order.back().Uin != final->Uin) order.push_back(*final);
  return order;
}

}  // namespace

int RunImport(const ToolOptions& options, const Arguments& args) {
  ParsedArguments parsed = ParseArguments("import", args, {{"--file", true}, {"--json", false}}, 0);
  if (parsed.help) {
    std::cout << kImportHelp;
    return kExitSuccess;
  }
  CheckInstallation();
  RequireOwner(options);
  std::string bytes;
  if (const std::string* file = parsed.Value("--file")) {
    std::string why;
    if (!ReadWholeFile(*file, &bytes, &why)) throw BadInput(why);
  } else {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  ImportedDocument document = ReadDocument(bytes);
  WipeSecret(&bytes[0], bytes.size());

  std::vector<std::string> warnings;
  const std::vector<AccountInfo> order = SaveOrder(document);
  std::map<uint32_t, uint32_t> times;
  for (const AccountInfo& info : document.accounts) {
    times[info.Uin] = info.SaveTime;
    const bool keepsData = !order.empty() && order.back().Uin == info.Uin;
    static const uint8_t kNoData[sizeof info.AccountData] = {};
    if (!keepsData &&
        (info.AccountFlag != 0 || memcmp(info.AccountData, kNoData, sizeof kNoData) != 0)) {
      warnings.push_back("account " + std::to_string(info.Uin) +
                         "'s flag and data are not kept: the module keeps them for the account "
                         "saved last only");
    }
  }
  if (!document.hasLast && !order.empty()) {
    warnings.push_back("the document names no account used last; " +
                       std::to_string(order.back().Uin) +
                       " is now, as after any save: the module has no operation that clears it "
                       "alone");
  }
  if (document.passwordSet && !document.hasPassword) {
    warnings.push_back(
        "the document's proxy had a password, which was not exported: the installation keeps "
        "its own (set it with kavri-storage proxy set --password)");
  }

  ProxySettings stored = {};
  int32_t proxyAnswer = 0;
  {
    ModuleSession session(options.module);
    IClientStorage& storage = session.Storage();
    for (const AccountInfo& info : order) {
      if (storage.SaveAccount(&info) == 0) {
        WipeSecret(document.proxy.ProxyUserPwd, sizeof document.proxy.ProxyUserPwd);
        throw OperationFailed("the module could not save account " + std::to_string(info.Uin) +
                              "; the accounts before it in the order of their save times are "
                              "saved, and nothing else was imported");
      }
    }
    if (!document.hasPassword) {
      ProxySettings current = ReadProxySettings(storage);
      memcpy(document.proxy.ProxyUserPwd, current.ProxyUserPwd, sizeof current.ProxyUserPwd);
      WipeSecret(current.ProxyUserPwd, sizeof current.ProxyUserPwd);
    }
    proxyAnswer = storage.SaveProxySettings(&document.proxy);
    stored = ReadProxySettings(storage);
  }
  const std::vector<std::string> differing = DifferingProxyFields(document.proxy, stored);
  WipeSecret(document.proxy.ProxyUserPwd, sizeof document.proxy.ProxyUserPwd);
  const bool passwordStored = stored.ProxyUserPwd[0] != '\0';
  WipeSecret(stored.ProxyUserPwd, sizeof stored.ProxyUserPwd);
  if (proxyAnswer == 0 || !differing.empty()) {
    throw OperationFailed("the accounts are imported, but not the proxy settings: " +
                          UnstoredProxyMessage(proxyAnswer, differing));
  }

  // The save times the module stamped, set back to the exported ones.
  if (!times.empty()) {
    RewriteAccountFile([&times](const std::string& file) { return WithSaveTimes(file, times); },
                       /*keepBackup=*/false);
  }

  AccountList list = {};
  {
    ModuleSession session(options.module);
    if (session.Storage().GetAccountList(&list) == 0) {
      throw OperationFailed("the module could not list the accounts imported");
    }
  }
  for (const AccountInfo& info : document.accounts) {
    bool listed = false;
    for (uint32_t i = 0; i < std::min<uint32_t>(list.Count, kAccountListCapacity); ++i) {
      const AccountInfo& entry = list.Entries[i];
      listed = listed || (entry.Uin == info.Uin && entry.SaveTime == info.SaveTime &&
                          (entry.IfIncog != 0) == (info.IfIncog != 0));
    }
    if (!listed) {
      throw OperationFailed("account " + std::to_string(info.Uin) +
                            " was saved, but the listing does not give it back as exported "
                            "(the module keeps ten accounts at most)");
    }
  }
  if (document.hasPassword && passwordStored) WarnOfOtherUsersPassword();

  const uint32_t last = order.empty() ? 0 : order.back().Uin;
  if (parsed.Has("--json")) {
    JsonWriter json(std::cout);
    json.BeginObject().Key("installation").String(ToolDirectory());
    json.Key("accounts").Number(document.accounts.size());
    json.Key("lastAccount");
    if (last != 0) {
      json.Number(last);
    } else {
      json.Null();
    }
    json.Key("passwordImported").Bool(document.hasPassword);
    json.Key("warnings").BeginArray();
    for (const std::string& warning : warnings) json.String(warning);
    json.EndArray().EndObject();
    std::cout << '\n';
  } else {
    for (const std::string& warning : warnings) {
      std::cerr << "kavri-storage: warning: " << warning << '\n';
    }
    PrintInstallation();
    std::cout << "imported " << document.accounts.size() << " account(s)";
    if (last != 0) std::cout << " (last account " << last << ")";
    std::cout << " and the proxy settings" << (document.hasPassword ? " with the password" : "")
              << '\n';
  }
  return kExitSuccess;
}

}  // namespace tool
}  // namespace kavri

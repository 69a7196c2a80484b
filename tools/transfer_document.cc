/*
 * Turns an installation's accounts, last account and proxy settings into JSON text, and turns such
 * text back into a TransferDocument after strict checks. Reading runs from the outside in: nesting
 * depth on the raw text, parsing, format and version, known keys, then accounts, last account and
 * proxy. Failed checks end in Refuse, which throws, so a caller gets a complete document or none.
 * The writer and the reader share the key names and kFormat and kVersion, so a key added to one
 * side must be added to the other.
 */
#include "transfer_document.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "command_line.h"
#include "proxy_fields.h"
#include "secret_input.h"
#include "storage/account_file_record.h"
#include "text_output.h"
#include "tool_error.h"

namespace kavri {
namespace tool {

namespace {

using Json = nlohmann::json;

const char kFormat[] = "kavri-storage export";
constexpr int kVersion = 1;

// Being noreturn matters to the callers: Member dereferences its iterator right after the check,
// relying on Refuse never coming back.
[[noreturn]] void Refuse(const std::string& what) {
  throw BadInput("the document is not one this tool reads: " + what + "; nothing was imported");
}

// Whether arrays and objects nest deeper than `limit` in the text, told by
// one pass over it without parsing: brackets within strings do not count.
bool NestedDeeperThan(const std::string& text, size_t limit) {
  // Only depth is counted, not whether brackets pair up, which is left to the parser. With a limit
  // of 1, "[{" reaches depth 2 at the brace and returns true, while "[][]" never passes 1.
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character, a quote perhaps
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Without the depth > 0 test below, a stray closing bracket would wrap the unsigned depth
      // round and spoil the count.
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// Finds surplus keys only; a missing key shows up when Member asks for it.
void OnlyKeys(const Json& object, const std::string& where, const std::vector<std::string>& known) {
  for (auto item = object.begin(); item != object.end(); ++item) {
    if (std::find(known.begin(), known.end(), item.key()) == known.end()) {
      Refuse("unknown key \"" + item.key() + "\" in " + where);
    }
  }
}

// The reference points into the parsed object, so it is good only while that object lives
// unchanged.
const Json& Member(const Json& object, const char* key, const std::string& where) {
  auto found = object.find(key);
  if (found == object.end()) Refuse(where + " lacks \"" + key + "\"");
  return *found;
}

// The parser marks only whole numbers without a minus sign as unsigned, so -1, 1.0 and "1" are all
// refused. The maximum must fit in 32 bits, or the cast below would cut the value.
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

// Accepts a plain string or an object whose single key "hex" spells out the bytes, which can carry
// bytes that are not valid UTF-8 and so cannot stand in a JSON string. Both forms then pass the
// same length and character checks.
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
      // Rethrown through Refuse so that the message also says that nothing was imported.
      Refuse(error.what());
    }
  } else {
    Refuse(what + " is not a text");
  }
  if (text.size() > kMaxProxyText) Refuse(what + " is longer than 127 characters");
  // The length 3 is given because the constructor would otherwise stop at the zero byte and leave
  // it out of the set.
  if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    Refuse(what + " holds a line break or a zero byte");
  }
  return text;
}

AccountInfo ReadAccount(const Json& account, const std::string& where, uint32_t now) {
  if (!account.is_object()) Refuse(where + " is not an object");
  OnlyKeys(account, where, {"number", "saveTime", "incognito", "flag", "data"});
  // Zeroed first, so bytes of AccountData that the parsed data does not reach stay zero.
  AccountInfo info = {};
  info.Size = sizeof info;
  info.Uin = Unsigned(Member(account, "number", where), 0xFFFFFFFFu, where + "'s number");
  if (info.Uin <= kHighestInvalidUin) {
    Refuse(where + "'s number " + std::to_string(info.Uin) + " is no account (numbers start at " +
           std::to_string(kHighestInvalidUin + 1) + ")");
  }
  info.SaveTime = Unsigned(Member(account, "saveTime", where), 0xFFFFFFFFu, where + "'s saveTime");
  // Added in 64 bits: with now at 4294967295, a 32-bit sum would wrap to 86399 and refuse nearly
  // every save time.
  if (info.SaveTime > static_cast<uint64_t>(now) + kFutureSaveTimeAllowance) {
    Refuse(where + "'s saveTime " + std::to_string(info.SaveTime) +
           " lies in the future, more than a day after this computer's clock (" +
           std::to_string(now) + ")");
  }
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
  return info;
}

void ReadProxy(const Json& proxy, TransferDocument* document) {
  if (!proxy.is_object()) Refuse("\"proxy\" is not an object");
  OnlyKeys(proxy, "proxy",
           {"useProxy", "type", "host", "port", "user", "domain", "passwordSet", "password"});
  ProxySettings& settings = document->proxy;
  settings.Size = sizeof settings;
  settings.IfUseProxy = Boolean(Member(proxy, "useProxy", "proxy"), "useProxy") ? 1 : 0;
  const Json& type = Member(proxy, "type", "proxy");
  // A null type is stored as 0. KnownProxyType gets the whole settings, so IfUseProxy and
  // ProxyType are filled in before it is called.
  settings.ProxyType = static_cast<int32_t>(type.is_null() ? 0 : Unsigned(type, 2, "type"));
  if (!KnownProxyType(settings)) Refuse("the proxy type is neither 1 nor 2");
  settings.ProxyPort =
      static_cast<uint16_t>(Unsigned(Member(proxy, "port", "proxy"), 65535, "port"));
  SetProxyText(settings.ProxyIP, Text(Member(proxy, "host", "proxy"), "host"));
  SetProxyText(settings.ProxyUserName, Text(Member(proxy, "user", "proxy"), "user"));
  SetProxyText(settings.ProxyDomain, Text(Member(proxy, "domain", "proxy"), "domain"));
  document->passwordSet = Boolean(Member(proxy, "passwordSet", "proxy"), "passwordSet");
  // The one optional key here: when it is missing, the document keeps its initial kAbsent, which
  // differs from null.
  auto password = proxy.find("password");
  if (password == proxy.end()) return;
  if (password->is_null()) {
    document->password = DocumentPassword::kClear;
    return;
  }
  std::string text = Text(*password, "password");
  // Empty is no password: what an export of an installation without one
  // writes with --include-password.
  document->password = text.empty() ? DocumentPassword::kClear : DocumentPassword::kGiven;
  SetProxyText(settings.ProxyUserPwd, text);
  WipeSecret(&text[0], text.size());
}

}  // namespace

std::string WriteTransferDocument(const std::string& installation, const AccountList& list,
                                  uint32_t last, const ProxySettings& settings, bool withPassword) {
  std::ostringstream document;
  JsonWriter json(document);
  json.BeginObject();
  json.Key("format").String(kFormat);
  json.Key("version").Number(kVersion);
  json.Key("installation").String(installation);
  json.Key("accounts").BeginArray();
  // The cap keeps an overlarge Count from carrying the loop beyond kAccountListCapacity entries.
  for (uint32_t i = 0; i < std::min<uint32_t>(list.Count, kAccountListCapacity); ++i) {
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
  // Zero can stand for none because ReadAccount refuses it as an account number; the reader takes
  // the null as hasLast false.
  if (last != 0) {
    json.Number(last);
  } else {
    json.Null();
  }
  json.Key("proxy").BeginObject();
  // The keys written here must be among those ReadProxy lists, or the tool would refuse its own
  // export.
  WriteProxyFields(json, settings, withPassword, ProxyTextForm::kByteForByte);
  json.EndObject().EndObject();
  return document.str() + "\n";
}

TransferDocument ReadTransferDocument(const std::string& bytes, uint32_t now) {
  // Has to come before the parse, since the limit is there to protect the parser itself.
  if (NestedDeeperThan(bytes, kMaxDocumentNesting)) {
    Refuse("its arrays and objects nest deeper than " + std::to_string(kMaxDocumentNesting) +
           " levels");
  }
  Json json;
  try {
    json = Json::parse(bytes);
  } catch (const Json::exception& error) {
    Refuse(std::string("not JSON (") + error.what() + ")");
  }
  if (!json.is_object()) Refuse("not a JSON object");
  // Looked up without Member so that a missing, non-text or different format all give the same
  // message.
  auto format = json.find("format");
  if (format == json.end() || !format->is_string() || format->get<std::string>() != kFormat) {
    Refuse("its \"format\" is not \"" + std::string(kFormat) + "\"");
  }
  const Json& version = Member(json, "version", "the document");
  if (!version.is_number_integer() || version.get<int64_t>() != kVersion) {
    Refuse("its version is " + version.dump() + ", and this tool reads version " +
           std::to_string(kVersion));
  }
  // Checked after the version, so a document of another version is refused for that and not for
  // keys it may have added. "installation" is allowed but neither required nor read.
  OnlyKeys(json, "the document",
           {"format", "version", "installation", "accounts", "lastAccount", "proxy"});

  TransferDocument document;
  const Json& accounts = Member(json, "accounts", "the document");
  if (!accounts.is_array()) Refuse("\"accounts\" is not a list");
  for (size_t i = 0; i < accounts.size(); ++i) {
    const AccountInfo info = ReadAccount(accounts[i], "account " + std::to_string(i + 1), now);
    // Each account is compared with all those before it, so the time grows with the square of
    // their number.
    for (const AccountInfo& other : document.accounts) {
      if (other.Uin == info.Uin) Refuse("account " + std::to_string(info.Uin) + " is there twice");
    }
    document.accounts.push_back(info);
  }
  const Json& last = Member(json, "lastAccount", "the document");
  // The key must be present even when null. The search needs the accounts already read, and a
  // lastAccount of 0 fails it, as no account has that number.
  if (!last.is_null()) {
    document.hasLast = true;
    document.last = Unsigned(last, 0xFFFFFFFFu, "lastAccount");
    if (std::none_of(document.accounts.begin(), document.accounts.end(),
                     [&](const AccountInfo& info) { return info.Uin == document.last; })) {
      Refuse("lastAccount " + std::to_string(document.last) + " is not among its accounts");
    }
  }
  ReadProxy(Member(json, "proxy", "the document"), &document);
  // The parsed password is not left behind in freed memory.
  Json& proxy = json.at("proxy");
  auto password = proxy.find("password");
  if (password != proxy.end() && password->is_string()) {
    std::string& text = password->get_ref<std::string&>();
    WipeSecret(&text[0], text.size());
  }
  return document;
}

}  // namespace tool
}  // namespace kavri

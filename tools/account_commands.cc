// The saved accounts: listing, saving, removing, and the account used last.
#include <algorithm>
#include <cstring>
#include <iostream>

#include "command_line.h"
#include "commands.h"
#include "module_files.h"
#include "text_output.h"
#include "tool_error.h"

namespace kavri {
namespace tool {

namespace {

const char kAccountsHelp[] =
    "usage: kavri-storage accounts [--json]\n"
    "\n"
    "Lists the saved accounts, newest first: number, when it was last saved\n"
    "(local time), its incognito option, and the host's flag and data. A save\n"
    "keeps flag and data for the account saved, and clears them for the others.\n"
    "\n"
    "  --json   one JSON object: {\"installation\", \"accounts\": [{\"number\",\n"
    "           \"saveTime\" (seconds since 1970, UTC), \"savedAt\" (local),\n"
    "           \"incognito\", \"flag\", \"data\" (hex)}, ...]}\n";

const char kSaveHelp[] =
    "usage: kavri-storage save NUMBER [--incog|--no-incog] [--flag N] [--data HEX] [--json]\n"
    "\n"
    "Saves the account (a number above 10000) as the newest and makes it the\n"
    "account used last. When the list is full the oldest account goes.\n"
    "\n"
    "  --incog      its incognito option on\n"
    "  --no-incog   its incognito option off (without either, a saved account\n"
    "               keeps its option, and a new one has it off)\n"
    "  --flag N     the host's flag, 0 to 255 (0 without it)\n"
    "  --data HEX   the host's data, up to 16 bytes as hex digits, padded with\n"
    "               zero bytes (all zero without it)\n"
    "  --json       one JSON object: {\"installation\", \"saved\": NUMBER,\n"
    "               \"incognito\", \"removed\": [the accounts that went]}\n";

const char kRemoveHelp[] =
    "usage: kavri-storage remove NUMBER [--json]\n"
    "\n"
    "Removes the saved account; when it was the account used last, no account\n"
    "is the last one any more. Exit code 1 when it was not saved.\n"
    "\n"
    "  --json   one JSON object: {\"installation\", \"removed\": NUMBER}\n";

const char kLastHelp[] =
    "usage: kavri-storage last [--json]\n"
    "\n"
    "Prints the number of the account used last. Exit code 1 when there is none\n"
    "(or it could not be read, which is said).\n"
    "\n"
    "  --json   one JSON object: {\"installation\", \"last\": NUMBER or null}\n";

// Scans only the first Count entries and gives nullptr when the number is not among them. The
// pointer leads into the list passed in, so it holds only as long as that list lives and is not
// reassigned.
const AccountInfo* FindListed(const AccountList& list, uint32_t number) {
  for (uint32_t i = 0; i < list.Count; ++i) {
    if (list.Entries[i].Uin == number) return &list.Entries[i];
  }
  return nullptr;
}

// The object carries the installation itself, so PrintInstallation is not called here: its text
// would stand outside the JSON. With no saved accounts the loop adds nothing and "accounts" is an
// empty array, where the table prints a sentence instead.
void PrintAccountsJson(const AccountList& list) {
  JsonWriter json(std::cout);
  json.BeginObject().Key("installation").String(ToolDirectory());
  json.Key("accounts").BeginArray();
  for (uint32_t i = 0; i < list.Count; ++i) {
    const AccountInfo& entry = list.Entries[i];
    json.BeginObject();
    json.Key("number").Number(entry.Uin);
    json.Key("saveTime").Number(entry.SaveTime);
    json.Key("savedAt").String(LocalDateTime(entry.SaveTime));
    // The field is a number, and any value but 0 counts as on, here as in the table.
    json.Key("incognito").Bool(entry.IfIncog != 0);
    json.Key("flag").Number(entry.AccountFlag);
    json.Key("data").String(HexText(entry.AccountData, sizeof entry.AccountData));
    json.EndObject();
  }
  json.EndArray().EndObject();
  std::cout << '\n';
}

void PrintAccountsTable(const AccountList& list) {
  PrintInstallation();
  if (list.Count == 0) {
    std::cout << "no saved accounts\n";
    return;
  }
  Table table;
  table.AddRow({"number", "last saved", "incognito", "flag", "data"});
  table.AlignRight(3);
  for (uint32_t i = 0; i < list.Count; ++i) {
    const AccountInfo& entry = list.Entries[i];
    table.AddRow({std::to_string(entry.Uin), LocalDateTime(entry.SaveTime),
                  entry.IfIncog != 0 ? "on" : "off", std::to_string(entry.AccountFlag),
                  HexText(entry.AccountData, sizeof entry.AccountData)});
  }
  table.Print(std::cout);
}

}  // namespace

// Help is answered before CheckInstallation, so it does not depend on the installation's state.
// This command only reads, and so does without the RequireOwner call that save and remove make.
int RunAccounts(const ToolOptions& options, const Arguments& args) {
  ParsedArguments parsed = ParseArguments("accounts", args, {{"--json", false}}, 0);
  if (parsed.help) {
    std::cout << kAccountsHelp;
    return kExitSuccess;
  }
  CheckInstallation();
  // Declared outside the inner block because it is printed after the session has ended there.
  AccountList list;
  {
    ModuleSession session(options.module);
    list = session.ListAccounts();
  }
  if (parsed.Has("--json")) {
    PrintAccountsJson(list);
  } else {
    PrintAccountsTable(list);
  }
  return kExitSuccess;
}

// Works in three stages: the arguments and the installation are checked, then one session lists,
// saves and lists again, and last the two listings are compared. The second listing proves the
// save, and the difference between the two tells which accounts went. Errors leave by exception,
// so nothing is reported as saved before the comparison has passed.
int RunSave(const ToolOptions& options, const Arguments& args) {
  ParsedArguments parsed = ParseArguments("save", args,
                                          {{"--incog", false},
                                           {"--no-incog", false},
                                           {"--flag", true},
                                           {"--data", true},
                                           {"--json", false}},
                                          1);
  if (parsed.help) {
    std::cout << kSaveHelp;
    return kExitSuccess;
  }
  // Guards the positionals[0] below, which would read past the end of an empty list.
  if (parsed.positionals.empty()) throw BadInput("save needs the account's number");
  const std::string users = InstallationPath("Config\\Users");
  if (parsed.Has("--incog") && parsed.Has("--no-incog")) {
    throw BadInput("give --incog or --no-incog, not both");
  }
  // The zeros matter: without --flag or --data these fields stay 0, and saving an account again
  // therefore clears its earlier flag and data. Only the incognito option is looked up and carried
  // over.
  AccountInfo info = {};
  info.Size = sizeof info;
  info.Uin = ParseAccountNumber(parsed.positionals[0]);
  if (const std::string* flag = parsed.Value("--flag"))
    info.AccountFlag = ParseUnsigned(*flag, 255, "flag");
  if (const std::string* data = parsed.Value("--data")) {
    std::vector<uint8_t> bytes = ParseHexBytes(*data, sizeof info.AccountData, "data");
    // A shorter value fills just the front of the field, and the rest keeps its zeros: "0A0B"
    // gives the bytes 0A and 0B, then zeros to the end.
    std::copy(bytes.begin(), bytes.end(), info.AccountData);
  }
  CheckInstallation();
  // The module makes the account's directory in Config/Users, never
  // Config/Users itself, which the installation provides.
  if (!IsDirectory(users)) {
    throw BadInput("no " + users +
                   " directory: the module makes each account's directory there and cannot "
                   "save an account without it. Create it as the installation's owner");
  }
  // Comes after the checks of arguments and directories, and before the session in which the
  // account is written.
  RequireOwner(options);

  // Both listings outlive the session: they are compared after it has ended, and the pointers from
  // FindListed lead into them.
  AccountList before;
  AccountList after;
  int32_t answer = 0;
  {
    ModuleSession session(options.module);
    // Must be taken before the save, since it supplies both the option to keep and the accounts
    // that may be pushed out.
    before = session.ListAccounts();
    // A save writes the option: one not given is kept as it is.
    const AccountInfo* saved = FindListed(before, info.Uin);
    // An option given on the command line wins, then the saved value, then off. For an account
    // saved with it on, a plain save keeps it on, and --no-incog turns it off.
    info.IfIncog = parsed.Has("--incog")      ? 1
                   : parsed.Has("--no-incog") ? 0
                   : saved != nullptr         ? saved->IfIncog
                                              : 0;
    // The answer is looked at only after the block, so the second listing is made even when the
    // save failed; it is then not used.
    answer = session.Storage().SaveAccount(&info);
    after = session.ListAccounts();
  }
  if (answer == 0) {
    throw OperationFailed("the module could not save account " + std::to_string(info.Uin));
  }
  // Told only when the listing gives back what was saved.
  const AccountInfo* stored = FindListed(after, info.Uin);
  // The incognito option is compared as on or off, so a stored 2 would match a requested 1, while
  // the flag and every data byte must be equal. The save time is not compared, as info holds none.
  if (stored == nullptr || (stored->IfIncog != 0) != (info.IfIncog != 0) ||
      stored->AccountFlag != info.AccountFlag ||
      memcmp(stored->AccountData, info.AccountData, sizeof info.AccountData) != 0) {
    throw OperationFailed("the module answered that it saved account " + std::to_string(info.Uin) +
                          ", but its listing does not give it back");
  }
  // What was listed before and is missing now has gone. With 10001 and 10002 before, and 10002 and
  // 10003 after saving 10003, the result is 10001. When nothing had to go it stays empty, and the
  // JSON still has "removed" as an empty array.
  std::vector<uint32_t> removed;
  for (uint32_t i = 0; i < before.Count; ++i) {
    uint32_t number = before.Entries[i].Uin;
    if (number != info.Uin && FindListed(after, number) == nullptr) removed.push_back(number);
  }
  if (parsed.Has("--json")) {
    JsonWriter json(std::cout);
    json.BeginObject().Key("installation").String(ToolDirectory());
    json.Key("saved").Number(info.Uin);
    json.Key("incognito").Bool(info.IfIncog != 0);
    json.Key("removed").BeginArray();
    for (uint32_t number : removed) json.Number(number);
    json.EndArray().EndObject();
    std::cout << '\n';
    return kExitSuccess;
  }
  PrintInstallation();
  std::cout << "saved account " << info.Uin << " (incognito " << (info.IfIncog != 0 ? "on" : "off")
            << ")\n";
  for (uint32_t number : removed) {
    std::cout << "removed account " << number << ", the oldest, to make room\n";
  }
  return kExitSuccess;
}

// Relies on the module's answer alone and, unlike save, makes no listing before or after.
int RunRemove(const ToolOptions& options, const Arguments& args) {
  ParsedArguments parsed = ParseArguments("remove", args, {{"--json", false}}, 1);
  if (parsed.help) {
    std::cout << kRemoveHelp;
    return kExitSuccess;
  }
  if (parsed.positionals.empty()) throw BadInput("remove needs the account's number");
  uint32_t number = ParseAccountNumber(parsed.positionals[0]);
  CheckInstallation();
  RequireOwner(options);
  int32_t answer = 0;
  {
    ModuleSession session(options.module);
    answer = session.Storage().RemoveAccount(number);
  }
  // Thrown before anything is printed, so the lines below are reached only with an answer other
  // than 0.
  if (answer == 0) throw OperationFailed("account " + std::to_string(number) + " is not saved");
  if (parsed.Has("--json")) {
    JsonWriter json(std::cout);
    json.BeginObject().Key("installation").String(ToolDirectory());
    json.Key("removed").Number(number).EndObject();
    std::cout << '\n';
    return kExitSuccess;
  }
  PrintInstallation();
  std::cout << "removed account " << number << '\n';
  return kExitSuccess;
}

// Has three outcomes: a number, no last account, or a failed read. The first two are printed as
// results, the third is thrown.
int RunLast(const ToolOptions& options, const Arguments& args) {
  ParsedArguments parsed = ParseArguments("last", args, {{"--json", false}}, 0);
  if (parsed.help) {
    std::cout << kLastHelp;
    return kExitSuccess;
  }
  CheckInstallation();
  uint32_t number = 0;
  int32_t answer = 0;
  // Counted before the session starts, so that lines left from earlier are not taken for a failure
  // of this read. With 2 lines before, an answer of 0 and still 2 lines mean no last account; 3
  // lines mean the read failed.
  size_t linesBefore = ModuleLines().size();
  {
    ModuleSession session(options.module);
    answer = session.Storage().GetLastUin(&number);
  }
  // The module answers 0 for no last account and for a failed read alike;
  // only a failure makes it say why.
  if (answer == 0 && ModuleLines().size() > linesBefore) {
    throw OperationFailed("the module could not read which account was used last");
  }
  // Having no last account is printed like a result, with null in the JSON, yet it ends with the
  // failure code so that a script can tell it from a number.
  if (answer == 0) {
    if (parsed.Has("--json")) {
      JsonWriter json(std::cout);
      json.BeginObject().Key("installation").String(ToolDirectory());
      json.Key("last").Null().EndObject();
      std::cout << '\n';
    } else {
      PrintInstallation();
      std::cout << "no account was used last\n";
    }
    return kExitOperationFailed;
  }
  if (parsed.Has("--json")) {
    JsonWriter json(std::cout);
    json.BeginObject().Key("installation").String(ToolDirectory());
    json.Key("last").Number(number).EndObject();
    std::cout << '\n';
    return kExitSuccess;
  }
  PrintInstallation();
  std::cout << "last account: " << number << '\n';
  return kExitSuccess;
}

}  // namespace tool
}  // namespace kavri

// export and import: the installation's accounts, last account and proxy
// settings as one JSON document, to move an installation to another user or
// computer. Import merges the document's accounts with the installation's
// unless told to replace them, says what it adds, updates, keeps and drops,
// and writes through the module's own operations.
#include <cstring>
#include <ctime>
#include <iostream>
#include <iterator>
#include <map>
#include <set>

#include "account_file_rewrite.h"
#include "command_line.h"
#include "commands.h"
#include "failure_report.h"
#include "host_system.h"
#include "import_plan.h"
#include "proxy_fields.h"
#include "secret_input.h"
#include "storage/account_file_record.h"
#include "text_output.h"
#include "tool_error.h"
#include "transfer_document.h"

namespace kavri {
namespace tool {

namespace {

// The keys named for --json are those RunExport writes one by one at its end; the text is not
// derived from them, so both change together.
const char kExportHelp[] =
    "usage: kavri-storage export [--file F] [--include-password [--yes]] [--json]\n"
    "\n"
    "Writes the installation's saved accounts (number, save time, incognito\n"
    "option, flag, data), the account used last and the proxy settings as one\n"
    "JSON document (see the README), to standard output or the file F.\n"
    "\n"
    "  --file F             writes the document to F as a new file of yours, readable\n"
    "                       by you alone; a file or a link that stood at F is\n"
    "                       replaced (a link itself, not what it points to)\n"
    "  --include-password   the proxy password too, in clear, after you confirm at\n"
    "                       the terminal (refused for a stored password you cannot\n"
    "                       read); without it the document says only whether one\n"
    "                       is set\n"
    "  --yes                confirms --include-password without asking\n"
    "  --json               with --file: {installation, file, replaced, accounts,\n"
    "                       passwordIncluded} on standard output\n";

// The limit of ten is written out here, while ApplyAccounts uses kAccountLimit, and the JSON keys
// are those of PrintImportReport: a change there has to be made in this text too.
const char kImportHelp[] =
    "usage: kavri-storage import [--file F] [--replace] [--dry-run] [--json]\n"
    "\n"
    "Saves the accounts, the last account and the proxy settings of an exported\n"
    "document (from F, or standard input) into this installation through the\n"
    "module, then gives the accounts it saved their exported save times back.\n"
    "A document this tool does not understand is refused before anything is\n"
    "written.\n"
    "\n"
    "The document's accounts are merged with those saved here: an account in\n"
    "both keeps the newer record, and of all of them the newest ten remain, as\n"
    "the module keeps ten at most. The report says which accounts were added,\n"
    "updated, kept and dropped. The last account is the newer of the two named\n"
    "used last. The proxy settings are the document's; for the password,\n"
    "\"password\": \"...\" is protected again for you, null or \"\" clears it, and\n"
    "without \"password\" the installation keeps its own (when that is one you\n"
    "cannot read, the import is refused: the module would erase it).\n"
    "\n"
    "  --replace   the document's accounts alone, as they are there: every other\n"
    "              account saved here is removed, and the document names the\n"
    "              last account\n"
    "  --dry-run   says what the import would do, and writes nothing\n"
    "  --json      {installation, dryRun, mode, added, updated, kept, dropped:\n"
    "              [{number, savedHere}], lastAccount, password, warnings}\n";

// --- export -----------------------------------------------------------------

bool ConfirmPassword(const ParsedArguments& parsed) {
  // --yes settles it before the terminal is looked at, so a script with redirected input can
  // export the password. Without it, redirected input is refused rather than read as an answer.
  if (parsed.Has("--yes")) return true;
  if (!InputIsTerminal()) {
    throw BadInput(
        "--include-password writes the password in clear: confirm at a terminal, "
        "or give --yes");
  }
  std::cerr << "The document will hold the proxy password in clear. Go on? [y/N] ";
  std::string answer;
  std::getline(std::cin, answer);
  // Anything else means no, an empty line and the end of input included; RunExport then throws
  // before it reads the accounts or the settings.
  return answer == "y" || answer == "Y" || answer == "yes";
}

// The account used last, 0 for none. The module answers 0 for none and for
// a failed read alike; only a failure makes it say why, in its own session.
uint32_t ReadLastAccount(const ModuleOptions& options) {
  // An answer of 0 is told apart by the count of the module's lines: with 3 before, still 3
  // afterwards means no account was used last, 4 means the read failed. Lines that were there
  // already are in the first count and so do not matter.
  const size_t linesBefore = ModuleLines().size();
  uint32_t number = 0;
  int32_t answer = 0;
  {
    ModuleSession session(options);
    answer = session.Storage().GetLastUin(&number);
  }
  if (answer == 0 && ModuleLines().size() > linesBefore) {
    throw OperationFailed("the module could not read which account was used last");
  }
  return answer == 0 ? 0 : number;
}

// A file or a link at F is replaced by the new file; anything else there
// (a directory, a device, a pipe) is no place for it.
void CheckExportFile(const std::string& file) {
  const FileFacts facts = LookAt(file);
  // A link passes without a look at its target, even one to a directory, since the link itself is
  // what gets replaced.
  if (facts.exists && !facts.link && !IsRegularFile(file)) {
    throw BadInput(file + " exists: name a new file (only a file or a link there is replaced)");
  }
}

}  // namespace

// The checks of the target, the installation, the confirmation and the password come before the
// document is built. It is then put together whole in memory, and goes to standard output or,
// through WritePrivateFileDurably, to the file. A refusal throws BadInput, exit code 2; a read or
// write that fails throws OperationFailed, exit code 1.
int RunExport(const ToolOptions& options, const Arguments& args) {
  ParsedArguments parsed = ParseArguments(
      "export", args,
      {{"--file", true}, {"--include-password", false}, {"--yes", false}, {"--json", false}}, 0);
  if (parsed.help) {
    std::cout << kExportHelp;
    return kExitSuccess;
  }
  const std::string* file = parsed.Value("--file");
  // Checked first, so that nobody confirms a password export to a place that is then refused.
  if (file != nullptr) CheckExportFile(*file);
  const bool withPassword = parsed.Has("--include-password");
  CheckInstallation();
  if (withPassword && !ConfirmPassword(parsed)) throw BadInput("not confirmed: nothing exported");

  AccountList list = {};
  ProxySettings settings;
  {
    ModuleSession session(options.module);
    list = session.ListAccounts();
    settings = ReadProxySettings(session.Storage());
  }
  // Written as none, it would clear the password where the document is
  // imported.
  if (withPassword && StoredPasswordUnreadable(settings)) {
    throw BadInput(std::string(kUnreadablePassword) +
                   ": export as the user who saved it, or without --include-password; nothing "
                   "was exported");
  }
  const uint32_t last = ReadLastAccount(options.module);
  std::string text = WriteTransferDocument(ToolDirectory(), list, last, settings, withPassword);
  // The struct holds the password even when the document leaves it out, so it is cleared in both
  // cases.
  WipeSecret(settings.ProxyUserPwd, sizeof settings.ProxyUserPwd);
  if (file == nullptr) {
    std::cout << text;
    WipeSecret(&text[0], text.size());
    if (!FlushOutput()) {
      throw OperationFailed("the document could not be written to standard output: " +
                            OutputError());
    }
    return kExitSuccess;
  }
  // Looked up before the write: after one that succeeded, something stands at the path whether or
  // not it did before.
  const bool replaced = LookAt(*file).exists;
  std::string why;
  const bool written = WritePrivateFileDurably(*file, text, &why);
  WipeSecret(&text[0], text.size());
  if (!written) throw OperationFailed(why);
  if (parsed.Has("--json")) {
    JsonWriter json(std::cout);
    json.BeginObject().Key("installation").String(ToolDirectory());
    json.Key("file").String(*file);
    json.Key("replaced").Bool(replaced);
    json.Key("accounts").Number(list.Count);
    json.Key("passwordIncluded").Bool(withPassword);
    json.EndObject();
    std::cout << '\n';
  } else {
    PrintInstallation();
    std::cout << "exported " << list.Count << " account(s), the last account and the proxy settings"
              << (withPassword ? " with the password" : "") << " to " << *file
              << (replaced ? ", replacing what stood there" : "") << '\n';
  }
  if (!FlushOutput()) {
    throw OperationFailed("exported to " + *file +
                          ", but standard output could not be written: " + OutputError());
  }
  return kExitSuccess;
}

// --- import -----------------------------------------------------------------

namespace {

// What import found in the installation before it wrote anything.
struct InstalledState {
  std::vector<AccountInfo> accounts;  // newest first
  uint32_t last = 0;                  // 0: none
  // Looked up only when the document is silent about the password; otherwise it stays false,
  // whatever is stored here.
  bool passwordSet = false;
};

// Called before the first save or removal, in a dry run as well, so that what it refuses is
// refused with nothing changed.
InstalledState ReadInstalledState(const ModuleOptions& options, const TransferDocument& document) {
  InstalledState state;
  state.last = ReadLastAccount(options);
  ModuleSession session(options);
  IClientStorage& storage = session.Storage();
  const AccountList list = session.ListAccounts();
  state.accounts.assign(list.Entries, list.Entries + list.Count);
  // A document that gives or clears the password overwrites the stored one anyway, so whether this
  // user can read it matters only when it is to be kept.
  if (document.password == DocumentPassword::kAbsent) {
    ProxySettings current = ReadProxySettings(storage);
    state.passwordSet = current.ProxyUserPwd[0] != '\0';
    const bool unreadable = StoredPasswordUnreadable(current);
    WipeSecret(current.ProxyUserPwd, sizeof current.ProxyUserPwd);
    if (unreadable) {
      throw BadInput(std::string(kUnreadablePassword) +
                     ", and the document has no \"password\" to replace it, so the module would "
                     "erase it: give the password in the document, or \"password\": null to "
                     "clear it; nothing was imported");
    }
  }
  return state;
}

// The saves and removals of the plan, through the module. Removals come
// just before the saves that need their room, so that the module never
// evicts an account on its own, and the rest at the end.
void ApplyAccounts(IClientStorage& storage, const InstalledState& installed,
                   const ImportPlan& plan) {
  // onFile mirrors what the module holds as saves and removals go through, which tells when a save
  // would need room without listing the accounts again.
  std::set<uint32_t> onFile;
  for (const AccountInfo& info : installed.accounts) onFile.insert(info.Uin);
  const std::string stopped =
      ": the import stopped there, with the changes before it made and nothing else "
      "(kavri-storage accounts shows what is saved)";
  size_t nextRemoval = 0;
  // Each call takes the next number off plan.removals, so the saves and the closing loop share one
  // position and no entry is used twice. The number leaves onFile only once the module has
  // answered other than 0.
  auto removeNext = [&]() {
    const uint32_t number = plan.removals[nextRemoval++];
    if (storage.RemoveAccount(number) == 0) {
      throw OperationFailed("the module could not remove account " + std::to_string(number) +
                            stopped);
    }
    onFile.erase(number);
  };
  for (const AccountInfo& info : plan.saves) {
    // Room is made only for an account not yet on file: with a limit of ten, ten on file and a new
    // one to save, one removal brings the set to nine and the save back to ten. Saving an account
    // already there needs no room. With no removals left, the save goes ahead as it is.
    if (onFile.count(info.Uin) == 0 && onFile.size() >= kAccountLimit &&
        nextRemoval < plan.removals.size()) {
      removeNext();
    }
    if (storage.SaveAccount(&info) == 0) {
      throw OperationFailed("the module could not save account " + std::to_string(info.Uin) +
                            stopped);
    }
    onFile.insert(info.Uin);
  }
  while (nextRemoval < plan.removals.size()) removeNext();
}

// SaveAccount stamps the time of the save: the saved accounts get their
// exported save times back, in one rewrite of the account file.
void RestoreSaveTimes(const ImportPlan& plan) {
  std::map<uint32_t, uint32_t> times;
  for (const AccountInfo& info : plan.saves) times[info.Uin] = info.SaveTime;
  if (times.empty()) return;
  try {
    // The map names just the accounts the plan saved; the others were not stamped by this import
    // and need no time put back.
    RewriteAccountFile([&times](const std::string& file) { return WithSaveTimes(file, times); },
                       /*keepBackup=*/false);
  } catch (const ToolError& error) {
    // Thrown anew with what is already done: by now the saves and removals are made, and the proxy
    // settings, which come next, are not. Whichever exit code the caught error had, the command
    // now ends with 1.
    throw OperationFailed(std::string("the accounts are saved, but not with their exported save "
                                      "times, nor the proxy settings: ") +
                          error.what());
  }
}

// The listing read back must be the plan's: every remaining account with
// its save time and option, no dropped one.
void CheckListing(const AccountList& list, const ImportPlan& plan) {
  auto listed = [&](uint32_t number) -> const AccountInfo* {
    for (uint32_t i = 0; i < list.Count; ++i) {
      if (list.Entries[i].Uin == number) return &list.Entries[i];
    }
    return nullptr;
  };
  for (const AccountInfo& info : plan.remaining) {
    const AccountInfo* entry = listed(info.Uin);
    // SaveTime must match to the second, which holds for the saved accounts only because
    // RestoreSaveTimes ran before; the option is compared as yes or no, so 1 and 2 count as equal.
    if (entry == nullptr || entry->SaveTime != info.SaveTime ||
        (entry->IfIncog != 0) != (info.IfIncog != 0)) {
      throw OperationFailed("account " + std::to_string(info.Uin) +
                            " was to remain as the import planned, but the listing does not give "
                            "it back so");
    }
  }
  for (const DroppedAccount& dropped : plan.dropped) {
    if (listed(dropped.number) != nullptr) {
      throw OperationFailed("account " + std::to_string(dropped.number) +
                            " was to be dropped, but the listing still gives it");
    }
  }
}

// The proxy settings of the document, the password as it says, saved and
// read back; then the accounts as listed, checked against the plan.
void SaveProxyAndCheck(const ToolOptions& options, TransferDocument& document,
                       const ImportPlan& plan) {
  ProxySettings stored = {};
  int32_t answer = 0;
  AccountList list = {};
  {
    ModuleSession session(options.module);
    IClientStorage& storage = session.Storage();
    // The module writes whatever password it is given, so to keep the stored one it is read again
    // and put into the document's settings. Reading it here, and not relying on the earlier look
    // in ReadInstalledState, also catches a password that another user saved in between; hence the
    // second check.
    if (document.password == DocumentPassword::kAbsent) {
      ProxySettings current = ReadProxySettings(storage);
      const bool unreadable = StoredPasswordUnreadable(current);
      // From here on document.proxy can hold a clear password even for a document that had none;
      // RunImport wipes it on success and on a throw.
      memcpy(document.proxy.ProxyUserPwd, current.ProxyUserPwd, sizeof current.ProxyUserPwd);
      WipeSecret(current.ProxyUserPwd, sizeof current.ProxyUserPwd);
      if (unreadable) {
        throw OperationFailed("the accounts are imported, but not the proxy settings: " +
                              std::string(kUnreadablePassword) + " since the import began");
      }
    }
    answer = storage.SaveProxySettings(&document.proxy);
    // Read back even after an answer of 0, as the error message names the fields that differ.
    stored = ReadProxySettings(storage);
    try {
      list = session.ListAccounts();
    } catch (...) {
      // ReadProxySettings wipes its own struct when it throws; once it has returned, this function
      // has to.
      WipeSecret(stored.ProxyUserPwd, sizeof stored.ProxyUserPwd);
      throw;
    }
  }
  // Both structs still hold their passwords here, so the password is compared too; what the later
  // lines need of the stored one is the single bit in passwordStored.
  const std::vector<std::string> differing = DifferingProxyFields(document.proxy, stored);
  const bool passwordStored = stored.ProxyUserPwd[0] != '\0';
  WipeSecret(stored.ProxyUserPwd, sizeof stored.ProxyUserPwd);
  if (answer == 0 || !differing.empty()) {
    throw OperationFailed("the accounts are imported, but not the proxy settings: " +
                          UnstoredProxyMessage(answer, differing));
  }
  CheckListing(list, plan);
  if (document.password == DocumentPassword::kGiven && passwordStored) WarnOfOtherUsersPassword();
}

// Follows the document alone, so a dry run names the same change as a real import, and the call
// works after the password itself has been wiped.
PasswordChange PasswordChangeOf(const TransferDocument& document) {
  switch (document.password) {
    case DocumentPassword::kAbsent:
      return PasswordChange::kKept;
    case DocumentPassword::kClear:
      return PasswordChange::kCleared;
    case DocumentPassword::kGiven:
      return PasswordChange::kSet;
  }
  return PasswordChange::kKept;
}

// {7, 9} gives "7, 9"; an empty list gives "none", so its cell in the report is not blank.
std::string NumberList(const std::vector<uint32_t>& numbers) {
  std::string text;
  for (uint32_t number : numbers) text += (text.empty() ? "" : ", ") + std::to_string(number);
  return text.empty() ? "none" : text;
}

// Prints either form from the plan, which a dry run has filled as fully as a real import; only
// dryRun tells them apart. In JSON the warnings are part of the document, in the text form they go
// to standard error.
void PrintImportReport(const ImportPlan& plan, ImportMode mode, bool dryRun,
                       PasswordChange password, bool json) {
  const bool merge = mode == ImportMode::kMerge;
  if (json) {
    JsonWriter out(std::cout);
    out.BeginObject().Key("installation").String(ToolDirectory());
    out.Key("dryRun").Bool(dryRun);
    out.Key("mode").String(merge ? "merge" : "replace");
    const std::pair<const char*, const std::vector<uint32_t>*> kLists[] = {
        {"added", &plan.added}, {"updated", &plan.updated}, {"kept", &plan.kept}};
    for (const auto& named : kLists) {
      out.Key(named.first).BeginArray();
      for (uint32_t number : *named.second) out.Number(number);
      out.EndArray();
    }
    out.Key("dropped").BeginArray();
    for (const DroppedAccount& dropped : plan.dropped) {
      out.BeginObject().Key("number").Number(dropped.number);
      out.Key("savedHere").Bool(dropped.savedHere).EndObject();
    }
    out.EndArray();
    out.Key("lastAccount");
    if (plan.last != 0) {
      out.Number(plan.last);
    } else {
      out.Null();
    }
    out.Key("password").String(PasswordChangeName(password));
    out.Key("warnings").BeginArray();
    for (const std::string& warning : plan.warnings) out.String(warning);
    out.EndArray().EndObject();
    std::cout << '\n';
    return;
  }
  for (const std::string& warning : plan.warnings) {
    std::cerr << "kavri-storage: warning: " << warning << '\n';
  }
  PrintInstallation();
  std::cout << (dryRun ? "dry run, nothing was written: importing the document would "
                       : "imported the document: ")
            << (merge ? (dryRun ? "merge its accounts with" : "its accounts merged with")
                      : (dryRun ? "replace with its accounts" : "its accounts replace"))
            << " those saved here\n";
  std::string dropped;
  for (const DroppedAccount& account : plan.dropped) {
    // Gives, for example, "12 (was saved here), 15 (from the document)".
    dropped += (dropped.empty() ? "" : ", ") + std::to_string(account.number) +
               (account.savedHere ? " (was saved here)" : " (from the document)");
  }
  Table table;
  table.AddRow({"added", NumberList(plan.added)});
  table.AddRow({"updated", NumberList(plan.updated)});
  table.AddRow({"kept", NumberList(plan.kept)});
  table.AddRow({"dropped", dropped.empty() ? "none" : dropped});
  table.AddRow({"last account", plan.last != 0 ? std::to_string(plan.last) : "none"});
  table.AddRow({"proxy settings", "the document's"});
  table.AddRow({"password", password == PasswordChange::kSet
                                ? "set from the document, protected for you"
                                : PasswordChangeName(password)});
  table.Print(std::cout);
}

}  // namespace

// Goes in three steps: the document is read and checked, a plan is made from it and the installed
// state, and unless this is a dry run the plan is carried out. No step takes back the ones before
// it, which is why messages such as that of RestoreSaveTimes say what is already done.
int RunImport(const ToolOptions& options, const Arguments& args) {
  ParsedArguments parsed = ParseArguments(
      "import", args,
      {{"--file", true}, {"--replace", false}, {"--dry-run", false}, {"--json", false}}, 0);
  if (parsed.help) {
    std::cout << kImportHelp;
    return kExitSuccess;
  }
  const bool dryRun = parsed.Has("--dry-run");
  const ImportMode mode = parsed.Has("--replace") ? ImportMode::kReplace : ImportMode::kMerge;
  CheckInstallation();
  if (!dryRun) RequireOwner(options);
  std::string bytes;
  if (const std::string* file = parsed.Value("--file")) {
    std::string why;
    if (!ReadWholeFile(*file, &bytes, &why)) throw BadInput(why);
  } else {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  TransferDocument document;
  try {
    document = ReadTransferDocument(bytes, static_cast<uint32_t>(CurrentUnixTime()));
  } catch (...) {
    // The raw text may hold the password in clear, so it is wiped whether or not it could be read
    // as a document. &bytes[0] is valid for an empty string too, and the size of 0 then wipes
    // nothing.
    WipeSecret(&bytes[0], bytes.size());
    throw;
  }
  WipeSecret(&bytes[0], bytes.size());

  ImportPlan plan;
  try {
    const InstalledState installed = ReadInstalledState(options.module, document);
    plan = PlanImport(installed.accounts, installed.last, document, mode);
    // The document says that a password existed but does not carry it. One that gives or clears
    // the password does not come in here, so ReadInstalledState may leave passwordSet unfilled for
    // those.
    if (document.password == DocumentPassword::kAbsent && document.passwordSet) {
      plan.warnings.push_back(
          std::string("the document's proxy had a password, which was not exported: the "
                      "installation keeps ") +
          (installed.passwordSet ? "its own" : "none") +
          " (set it with kavri-storage proxy set --password)");
    }
    if (!dryRun) {
      {
        ModuleSession session(options.module);
        ApplyAccounts(session.Storage(), installed, plan);
      }
      // The order matters: the saves must be done before their times are put back, and the times
      // put back before SaveProxyAndCheck compares them with the plan. The session of
      // ApplyAccounts ended with its block, so it is not open while the file is rewritten.
      RestoreSaveTimes(plan);
      SaveProxyAndCheck(options, document, plan);
    }
  } catch (...) {
    WipeSecret(document.proxy.ProxyUserPwd, sizeof document.proxy.ProxyUserPwd);
    throw;
  }
  WipeSecret(document.proxy.ProxyUserPwd, sizeof document.proxy.ProxyUserPwd);
  PrintImportReport(plan, mode, dryRun, PasswordChangeOf(document), parsed.Has("--json"));
  if (!FlushOutput()) {
    throw OperationFailed(std::string(dryRun ? "the dry run's" : "the import is done, but its") +
                          " report could not be written to standard output: " + OutputError());
  }
  return kExitSuccess;
}

}  // namespace tool
}  // namespace kavri

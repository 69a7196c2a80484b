// check: the installation's health in one report; repair: mends what check
// finds and can mend safely.
#include <iostream>
#include <optional>
#include <utility>

#include "account_file_changes.h"
#include "account_file_rewrite.h"
#include "command_line.h"
#include "commands.h"
#include "installation_health.h"
#include "module_files.h"
#include "text_output.h"
#include "tool_error.h"

namespace kavri {
namespace tool {

namespace {

const char kCheckHelp[] =
    "usage: kavri-storage check [--json]\n"
    "\n"
    "Looks at the installation, through the module where it can, and reports\n"
    "each finding with its severity (error: data is lost, or cannot be read or\n"
    "saved; warning: it works, but wants mending) and what to do: the Config and\n"
    "Config/Users directories, the owner and mode of every data file, the room\n"
    "left before the module's path limit, the account file's health, Info.ini as\n"
    "the module reads it, the user's protection key (Linux), and files left by\n"
    "interrupted writes. Changes nothing.\n"
    "Exit code 0 when healthy, 1 with findings, 2 when it cannot look.\n"
    "\n"
    "  --json   one JSON object (see the README): installation, module, user,\n"
    "           owner, files, paths, accountFile, protectionKey, findings, healthy\n";

// The JSON keys listed here are written by hand in RunRepair and the functions it calls; a key
// changed there must be changed here as well.
const char kRepairHelp[] =
    "usage: kavri-storage repair [--dry-run] [--json]\n"
    "\n"
    "Mends what check finds and can mend safely, and lists what it dropped or\n"
    "changed. The account file is rewritten under the module's locks with what a\n"
    "file written by the module alone holds: records saved in the future dropped,\n"
    "of each account its newest record, at most the ten newest accounts (the\n"
    "others evicted as the module's saves evict them), a flag and data on the\n"
    "records of the account saved last alone (else the newest), and no cleared\n"
    "records, records of invalid numbers or short piece. The old file is kept,\n"
    "whole, as Config/Account.cfg.<UTC time>.bak, a new name for every repair\n"
    "(to go back: stop the host, copy it over Config/Account.cfg). A LastVexaUin\n"
    "that names no account is set to none through the module. Files left by\n"
    "interrupted writes are removed. What it cannot mend it leaves and names.\n"
    "Exit code 0 when nothing is left to mend, 1 otherwise.\n"
    "\n"
    "  --dry-run   says what it would do, and changes nothing\n"
    "  --json      one JSON object: installation, dryRun, done: [{subject, action,\n"
    "              and for the account file backup, kept, dropped, flagAndDataCleared,\n"
    "              records}], failed: [{subject, reason}], notMended: [findings as\n"
    "              check gives them]\n";

// Shared by check's findings and repair's notMended, so both have the same shape. RunRepair puts
// only findings of kind kOther in notMended, so "repairable" is false for each of those.
void WriteFinding(JsonWriter& json, const Finding& finding) {
  json.BeginObject();
  json.Key("severity").String(finding.severity);
  json.Key("subject").String(finding.subject);
  json.Key("problem").String(finding.problem);
  json.Key("action").String(finding.action);
  json.Key("repairable").Bool(finding.kind != FindingKind::kOther);
  json.EndObject();
}

void PrintFinding(const Finding& finding) {
  std::cout << "  " << finding.severity << ": " << finding.subject << ": " << finding.problem
            << "\n    what to do: " << finding.action << '\n';
}

// What is unknown or does not apply is written as null and its key stays, so that a reader of the
// JSON finds the same top-level keys on every installation.
void PrintCheckJson(const HealthReport& report) {
  JsonWriter json(std::cout);
  json.BeginObject();
  json.Key("installation").String(report.installation);
  json.Key("module").BeginObject();
  json.Key("path").String(report.module);
  json.Key("version");
  if (report.moduleVersion.empty()) {
    json.Null();
  } else {
    json.String(report.moduleVersion);
  }
  json.EndObject();
  json.Key("user").String(report.user);
  json.Key("owner").String(report.owner);
  json.Key("files").BeginArray();
  for (const FileEntry& file : report.files) {
    json.BeginObject();
    json.Key("path").String(file.path);
    json.Key("kind").String(file.directory ? "directory" : "file");
    json.Key("owner").String(file.facts.owner);
    json.Key("mode");
    // A negative mode stands for a file that has none to show; the text report prints "-" for it.
    if (file.facts.mode < 0) {
      json.Null();
    } else {
      json.String(ModeText(file.facts.mode));
    }
    json.Key("ownersOwn").Bool(file.facts.owner == report.owner);
    json.EndObject();
  }
  json.EndArray();
  json.Key("paths").BeginObject();
  json.Key("limit").Number(kModulePathLimit);
  json.Key("longest").Number(report.longestPath);
  // Subtracted as signed numbers, since the longest path may exceed the limit: 5 characters too
  // many give a room of -5, where an unsigned difference would wrap to a huge number.
  json.Key("room").Integer(static_cast<int64_t>(kModulePathLimit) -
                           static_cast<int64_t>(report.longestPath));
  json.EndObject();
  json.Key("accountFile").BeginObject();
  json.Key("exists").Bool(report.accountFileExists);
  const AccountFileReport& file = report.accountFile;
  json.Key("length").Number(file.length);
  json.Key("records").Number(file.records);
  json.Key("valid").Number(file.valid);
  json.Key("cleared").Number(file.cleared);
  json.Key("clearedPercent").Number(file.ClearedPercent());
  json.Key("invalidNumber").Number(file.invalidNumber);
  json.Key("shortPiece").Bool(file.hasShortPiece);
  json.Key("accounts");
  // Past the counting limit the field holds only the accounts among the first records counted,
  // which would pass for a total; null says that the total is not known.
  if (file.accountsCounted) {
    json.Number(file.accounts);
  } else {
    json.Null();
  }
  json.Key("duplicates").BeginArray();
  // The list is cut at kListedNumbers, so an array of 100 numbers may stand for more accounts than
  // it names.
  for (uint32_t number : file.duplicates.listed) json.Number(number);
  json.EndArray();
  json.Key("savedInTheFuture").Number(file.savedInTheFuture);
  json.Key("flagOrDataElsewhere").BeginArray();
  for (uint32_t number : file.flagOrDataElsewhere.listed) json.Number(number);
  json.EndArray();
  json.Key("lastAccount");
  // 0 stands for no last account or one that is not known, and is never written as if it were an
  // account number.
  if (report.lastAccount != 0) {
    json.Number(report.lastAccount);
  } else {
    json.Null();
  }
  json.EndObject();
  json.Key("protectionKey");
  if (!report.key.applies) {
    json.Null();
  } else {
    json.BeginObject();
    json.Key("file").String(report.key.file);
    json.Key("present").Bool(report.key.present);
    json.Key("mode");
    if (report.key.present) {
      json.String(report.key.mode);
    } else {
      json.Null();
    }
    // Rests on the list of problems alone, not on whether the key file is present; "present" must
    // be read beside it.
    json.Key("accepted").Bool(report.key.problems.empty());
    json.EndObject();
  }
  json.Key("findings").BeginArray();
  for (const Finding& finding : report.findings) WriteFinding(json, finding);
  json.EndArray();
  // The same test as RunCheck's exit code: true goes with 0, false with 1.
  json.Key("healthy").Bool(report.findings.empty());
  json.EndObject();
  std::cout << '\n';
}

void PrintCheckText(const HealthReport& report) {
  PrintInstallation();
  std::cout << "module: " << report.module
            << (report.moduleVersion.empty() ? " (the Linux library does not carry its version)"
                                             : ", version " + report.moduleVersion)
            << '\n';
  std::cout << "owner: " << report.owner << " (of Config); you are " << report.user << '\n';
  Table table;
  table.AddRow({"owner", "mode", "path"});
  for (const FileEntry& file : report.files) {
    table.AddRow(
        {file.facts.owner, file.facts.mode < 0 ? "-" : ModeText(file.facts.mode), file.path});
  }
  table.Print(std::cout);
  std::cout << "paths: the longest the module may form is " << report.longestPath
            << " characters, of the " << kModulePathLimit << " it takes\n";
  const AccountFileReport& file = report.accountFile;
  if (report.accountFileExists) {
    // The percentage is a whole number rounded down: 2 cleared records of 3 show as 66%, and 1 of
    // 200 as 0%.
    std::cout << "account file: " << Count(file.records, "record", "records") << " (" << file.valid
              << " valid, " << file.cleared << " cleared, " << file.invalidNumber
              << " invalid number" << (file.hasShortPiece ? ", 1 short piece" : "")
              << "); cleared records take " << file.ClearedPercent() << "% of it; "
              << (file.accountsCounted ? Count(file.accounts, "account", "accounts")
                                       : "too many accounts to count")
              << '\n';
  } else {
    std::cout << "account file: none yet\n";
  }
  if (report.key.applies) {
    std::cout << "protection key: " << report.key.file
              << (report.key.present ? ", mode " + report.key.mode
                                     : " (none yet: made at the first password saved)")
              << '\n';
  }
  if (report.findings.empty()) {
    std::cout << "health: good\n";
    return;
  }
  std::cout << "health: " << Count(report.findings.size(), "finding", "findings") << '\n';
  for (const Finding& finding : report.findings) PrintFinding(finding);
}

// Removes a leftover under the lock of the writers that make it, so that no
// write in progress loses its new file.
bool RemoveLeftover(const Finding& finding, std::string* why) {
  // The field leftoverOf names the file the interrupted write was for, and so which writers' lock
  // is needed. RunRepair does not look at the returned bool but at the text in why, so each
  // failure here has to leave its reason there.
  if (finding.leftoverOf == AccountFilePath()) {
    // Repair's own, made under the installation's lock.
    InstallationHold installation(AccountFilePath());
    // The hold is a local object that lives until RemoveFile has returned; a removal without it
    // could take the new file away from a repair that is still writing it.
    if (!installation.Held()) {
      *why = installation.Why();
      return false;
    }
    return RemoveFile(finding.path, why);
  }
  // An empty name marks a leftover of the protection key's writer, which the platform layer
  // removes itself; it is given no path, and finding.path serves only for the message.
  if (finding.leftoverOf.empty()) {
    const platform::Status status = platform::RemoveProtectionKeyLeftover();
    if (status.IsOk()) return true;
    *why = "cannot remove " + finding.path + ": " + SystemReason(status);
    return false;
  }
  // The remaining leftovers are removed by the name of the file they were meant to become, not by
  // their own path.
  return RemoveWriteLeftover(finding.leftoverOf, why);
}

// One thing repair does, or would do in a dry run.
struct Step {
  // Takes only what every step has. The failure, the backup and the changes are filled in as the
  // work goes on.
  Step(std::string what, std::string done) : subject(std::move(what)), action(std::move(done)) {}

  std::string subject;
  std::string action;
  // The output looks at this before it uses the action, so a step may be worded as done before the
  // work is tried: a failure set later replaces the wording.
  std::string failure;  // empty: done
  // The account file's: its backup, and what changed in it.
  std::string backup;
  // Absent on every step but the account file's, and there too when nothing was rewritten or the
  // changes could not be gathered.
  std::optional<AccountFileChanges> changes;
  uint32_t lastAccount = 0;  // as read under the rewrite's locks
};

// The dry run's counterpart of MendAccountFile: it compares the account file as it stands with the
// plan the report already holds, and writes nothing. The backup stays empty, which the JSON shows
// as null. A ToolError becomes the step's failure, so the other steps are still reported.
Step PlanAccountFile(const HealthReport& report) {
  const AccountFilePlan& plan = report.accountFile.plan;
  Step step{AccountFilePath(),
            "would be rewritten with " + Count(plan.kept.size(), "record", "records") +
                ", the old file kept whole as " + AccountFilePath() + ".<UTC time>.bak"};
  step.lastAccount = report.lastAccount;
  try {
    step.changes = GatherChanges(AccountFilePath(), plan, report.now);
  } catch (const ToolError& error) {
    step.failure = error.what();
  }
  return step;
}

// Only the time is taken from the report. CompactAccountFile reads and plans the file anew under
// its locks, so a save made since the examination is taken into account, and the report's own plan
// is not used.
Step MendAccountFile(const ToolOptions& options, const HealthReport& report) {
  Step step{AccountFilePath(), ""};
  // Read by the module under the rewrite's locks, which keep every save,
  // and with it every change of the last account, out.
  const auto readLastAccount = [&options]() {
    // Opened inside the callback, so that the module reads the last account only once the
    // installation's lock is held. The session ends with the callback, before CompactAccountFile
    // opens the account file.
    ModuleSession session(options.module);
    // Stays 0, which stands for no last account, if the call below leaves it unset.
    uint32_t last = 0;
    session.Storage().GetLastUin(&last);
    return last;
  };
  Compaction compaction;
  try {
    compaction = CompactAccountFile(report.now, readLastAccount);
  } catch (const ToolError& error) {
    step.failure = error.what();
    return step;
  }
  step.lastAccount = compaction.found.lastAccount;
  // The file found under the locks needed no change. The step counts as done but carries no
  // changes, so RunRepair goes on with the last account from the report.
  if (!compaction.rewritten) {
    step.action = "needed no rewrite when repair came to it";
    return step;
  }
  step.backup = compaction.backup;
  step.action = "rewritten with " + Count(compaction.found.plan.kept.size(), "record", "records") +
                ", the old file kept whole as " + compaction.backup;
  try {
    // The changes are gathered from the backup because the dropped records are no longer in the
    // account file itself.
    step.changes = GatherChanges(compaction.backup, compaction.found.plan, report.now);
  } catch (const ToolError& error) {
    // The rewrite has already happened by now, so the failure begins with the action: otherwise
    // nobody would learn that the file was replaced, or the backup's name.
    step.failure = step.action + ", but what changed cannot be told: " + error.what();
  }
  return step;
}

// Through the module, with no lock of the tool's held: RemoveAccount of a
// number that is not on file sets LastVexaUin to none when it names that
// number, and answers 0.
void SetLastAccountToNone(const ToolOptions& options, uint32_t lastAccount, std::string* failure) {
  ModuleSession session(options.module);
  IClientStorage& storage = session.Storage();
  // With no lock held since the rewrite, a host may have saved this account in between. The answer
  // 1 says that it was on file after all and that its records are now gone, which has to be told.
  if (storage.RemoveAccount(lastAccount) == 1) {
    *failure = "account " + std::to_string(lastAccount) +
               " was saved again while repair ran, and the module's removal, which was to set "
               "LastVexaUin to none, removed it: save it again with kavri-storage save";
    return;
  }
  // The answer 0 does not tell whether Info.ini was written, so the number is read back. A
  // different number by now, such as that of another account saved meanwhile, is no failure.
  uint32_t last = 0;
  storage.GetLastUin(&last);
  if (last == lastAccount) {
    *failure =
        "the module could not set LastVexaUin to none (kavri-storage --verbose repair "
        "shows its reason)";
  }
}

}  // namespace

int RunCheck(const ToolOptions& options, const Arguments& args) {
  ParsedArguments parsed = ParseArguments("check", args, {{"--json", false}}, 0);
  // Answered before the installation is looked at, so that the help can be had without a working
  // one.
  if (parsed.help) {
    std::cout << kCheckHelp;
    return kExitSuccess;
  }
  const HealthReport report = ExamineInstallation(options);
  if (parsed.Has("--json")) {
    PrintCheckJson(report);
  } else {
    PrintCheckText(report);
  }
  return report.findings.empty() ? kExitSuccess : kExitOperationFailed;
}

// Works from one examination made at the start: each mend becomes a Step, and the output and exit
// code are formed from the steps once all have been tried. A step that fails does not keep the
// later ones from being tried.
int RunRepair(const ToolOptions& options, const Arguments& args) {
  ParsedArguments parsed =
      ParseArguments("repair", args, {{"--dry-run", false}, {"--json", false}}, 0);
  if (parsed.help) {
    std::cout << kRepairHelp;
    return kExitSuccess;
  }
  const bool dryRun = parsed.Has("--dry-run");
  CheckInstallation();
  // Asked before anything is written, and before the examination. A dry run changes nothing, so
  // any user may ask for one.
  if (!dryRun) RequireOwner(options);
  const HealthReport report = ExamineInstallation(options);

  std::vector<Step> steps;
  // Pointers into report.findings, which is const and outlives them; a copy of the report that
  // went away earlier would leave them dangling.
  std::vector<const Finding*> notMended;
  bool accountFileFound = false;
  bool lastAccountFound = false;
  for (const Finding& finding : report.findings) {
    // Several findings about the account file lead to a single rewrite, which mends them together;
    // the same holds for the last account.
    accountFileFound = accountFileFound || finding.kind == FindingKind::kAccountFile;
    lastAccountFound = lastAccountFound || finding.kind == FindingKind::kLastAccount;
    if (finding.kind == FindingKind::kOther) notMended.push_back(&finding);
  }
  // The last account as the rewrite leaves it: one it drops is no account
  // either.
  uint32_t lastAccount = report.lastAccount;
  bool lastAccountNamesNone = lastAccountFound;
  // The account file comes before Info.ini because the rewrite may drop the very account that
  // LastVexaUin names.
  if (accountFileFound) {
    const AccountFilePlan* plan = nullptr;
    steps.push_back(dryRun ? PlanAccountFile(report) : MendAccountFile(options, report));
    // Changes are there only when the plan was compared with a file, in a dry run or after a
    // rewrite. Without them the report's last account stands, and only check's own finding decides
    // below.
    if (steps.back().changes.has_value()) {
      plan = &steps.back().changes->plan;
      lastAccount = steps.back().lastAccount;
    }
    // Example: LastVexaUin is 20001 and every record of that account was saved in the future.
    // Check finds the account on file, but the plan keeps none of its records, so LastVexaUin
    // would name no account after the rewrite. A last account of 0 already means none and needs no
    // step.
    lastAccountNamesNone = lastAccountNamesNone || (plan != nullptr && lastAccount != 0 &&
                                                    !plan->KeepsAccount(lastAccount));
  }
  if (lastAccountNamesNone) {
    Step step{JoinPath(report.installation, "Config/Info.ini"),
              std::string(dryRun ? "would be set" : "set") + " to none: LastVexaUin " +
                  std::to_string(lastAccount) + " named no account on file"};
    // Not done in a dry run, where the step stays a statement of what would happen.
    if (!dryRun) SetLastAccountToNone(options, lastAccount, &step.failure);
    steps.push_back(step);
  }
  for (const Finding& finding : report.findings) {
    if (finding.kind != FindingKind::kLeftover) continue;
    Step step{finding.path, dryRun ? "would be removed" : "removed"};
    // Each leftover is a step of its own with its own reason, so one that cannot be removed does
    // not hide the others that were.
    if (!dryRun) RemoveLeftover(finding, &step.failure);
    steps.push_back(step);
  }

  bool failed = false;
  for (const Step& step : steps) failed = failed || !step.failure.empty();
  if (parsed.Has("--json")) {
    JsonWriter json(std::cout);
    json.BeginObject().Key("installation").String(report.installation);
    json.Key("dryRun").Bool(dryRun);
    json.Key("done").BeginArray();
    for (const Step& step : steps) {
      // The steps are gone through twice: those without a failure go to "done", the rest to
      // "failed", so each step appears in exactly one of the two lists.
      if (!step.failure.empty()) continue;
      json.BeginObject().Key("subject").String(step.subject);
      json.Key("action").String(step.action);
      if (step.changes.has_value()) {
        json.Key("backup");
        // Empty only in a dry run here: after a real rewrite the backup's name is set before the
        // changes are gathered.
        if (step.backup.empty()) {
          json.Null();
        } else {
          json.String(step.backup);
        }
        WriteChanges(json, *step.changes);
      }
      json.EndObject();
    }
    json.EndArray().Key("failed").BeginArray();
    for (const Step& step : steps) {
      if (step.failure.empty()) continue;
      json.BeginObject().Key("subject").String(step.subject);
      json.Key("reason").String(step.failure).EndObject();
    }
    json.EndArray().Key("notMended").BeginArray();
    for (const Finding* finding : notMended) WriteFinding(json, *finding);
    json.EndArray().EndObject();
    std::cout << '\n';
  } else {
    PrintInstallation();
    // Printed only when there were neither steps nor findings left over; a finding that repair
    // cannot mend is listed further down instead.
    if (steps.empty() && notMended.empty()) std::cout << "nothing to mend\n";
    for (const Step& step : steps) {
      if (!step.failure.empty()) {
        std::cout << "not mended: " << step.subject << ": " << step.failure << '\n';
        continue;
      }
      std::cout << step.subject << ": " << step.action << '\n';
      if (step.changes.has_value()) PrintChanges(*step.changes, dryRun);
    }
    if (!notMended.empty()) {
      std::cout << "left as it is (repair cannot mend it safely):\n";
      for (const Finding* finding : notMended) PrintFinding(*finding);
    }
  }
  // One failed step or one finding left as it is makes the exit code 1, however much else was
  // mended.
  return failed || !notMended.empty() ? kExitOperationFailed : kExitSuccess;
}

}  // namespace tool
}  // namespace kavri

// check: the installation's health in one report; repair: mends what check
// finds and can mend safely.
#include <iostream>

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

const char kRepairHelp[] =
    "usage: kavri-storage repair [--dry-run] [--json]\n"
    "\n"
    "Mends what check finds and can mend safely: the account file is rewritten\n"
    "with one record per account (its newest), without cleared records, records\n"
    "of invalid numbers and a short piece, under the module's locks, the old file\n"
    "kept as Config/Account.cfg.bak; files left by interrupted writes are\n"
    "removed. What it cannot mend it leaves as it is and names.\n"
    "Exit code 0 when nothing is left to mend, 1 otherwise.\n"
    "\n"
    "  --dry-run   says what it would do, and does nothing\n"
    "  --json      one JSON object: installation, dryRun, done: [{subject, action}],\n"
    "              failed: [{subject, reason}], notMended: [findings as check gives them]\n";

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
  json.Key("room").Integer(static_cast<int64_t>(kModulePathLimit) -
                           static_cast<int64_t>(report.longestPath));
  json.EndObject();
  json.Key("accountFile").BeginObject();
  json.Key("exists").Bool(report.accountFileExists);
  const AccountFileReport& file = report.accountFile;
  json.Key("length").Number(file.length);
  json.Key("records").Number(file.records.size());
  json.Key("valid").Number(file.valid);
  json.Key("cleared").Number(file.cleared);
  json.Key("clearedPercent")
      .Number(file.records.empty() ? 0 : file.cleared * 100 / file.records.size());
  json.Key("invalidNumber").Number(file.invalidNumber);
  json.Key("shortPiece").Bool(file.hasShortPiece);
  json.Key("duplicates").BeginArray();
  for (uint32_t number : file.duplicates) json.Number(number);
  json.EndArray().EndObject();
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
    json.Key("accepted").Bool(report.key.problems.empty());
    json.EndObject();
  }
  json.Key("findings").BeginArray();
  for (const Finding& finding : report.findings) WriteFinding(json, finding);
  json.EndArray();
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
    std::cout << "account file: " << Count(file.records.size(), "record", "records") << " ("
              << file.valid << " valid, " << file.cleared << " cleared, " << file.invalidNumber
              << " invalid number" << (file.hasShortPiece ? ", 1 short piece" : "")
              << "); cleared records take "
              << (file.records.empty() ? 0 : file.cleared * 100 / file.records.size())
              << "% of it\n";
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
  if (finding.leftoverOf == AccountFilePath()) {
    // Repair's own, made under the installation's lock.
    InstallationHold installation(AccountFilePath());
    if (!installation.Held()) {
      *why = installation.Why();
      return false;
    }
    return RemoveFile(finding.path, why);
  }
  if (finding.leftoverOf.empty()) {
    if (platform::RemoveProtectionKeyLeftover()) return true;
    *why = "cannot remove " + finding.path + ": " + SystemReason();
    return false;
  }
  return RemoveWriteLeftover(finding.leftoverOf, why);
}

}  // namespace

int RunCheck(const ToolOptions& options, const Arguments& args) {
  ParsedArguments parsed = ParseArguments("check", args, {{"--json", false}}, 0);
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

int RunRepair(const ToolOptions& options, const Arguments& args) {
  ParsedArguments parsed =
      ParseArguments("repair", args, {{"--dry-run", false}, {"--json", false}}, 0);
  if (parsed.help) {
    std::cout << kRepairHelp;
    return kExitSuccess;
  }
  const bool dryRun = parsed.Has("--dry-run");
  CheckInstallation();
  if (!dryRun) RequireOwner(options);
  const HealthReport report = ExamineInstallation(options);

  struct Step {
    std::string subject;
    std::string action;
    std::string failure;  // empty: done
  };
  std::vector<Step> steps;
  std::vector<const Finding*> notMended;
  bool accountFileDone = false;
  for (const Finding& finding : report.findings) {
    if (finding.kind == FindingKind::kOther) {
      notMended.push_back(&finding);
    } else if (finding.kind == FindingKind::kLeftover) {
      Step step{finding.path, "removed", ""};
      if (!dryRun) RemoveLeftover(finding, &step.failure);
      steps.push_back(step);
    } else if (!accountFileDone) {
      accountFileDone = true;
      const AccountFileReport& file = report.accountFile;
      Step step{AccountFilePath(),
                "rewritten with one record per account: " +
                    Count(file.records.size() - file.valid, "record", "records") +
                    " that were cleared, of invalid numbers or a short piece, and " +
                    Count(file.duplicates.size(), "account's older record(s)",
                          "accounts' older records") +
                    " dropped; the old file kept as Account.cfg.bak",
                ""};
      if (!dryRun) {
        try {
          RewriteAccountFile(CompactAccountFile, /*keepBackup=*/true);
        } catch (const ToolError& error) {
          step.failure = error.what();
        }
      }
      steps.push_back(step);
    }
  }

  bool failed = false;
  if (parsed.Has("--json")) {
    JsonWriter json(std::cout);
    json.BeginObject().Key("installation").String(report.installation);
    json.Key("dryRun").Bool(dryRun);
    json.Key("done").BeginArray();
    for (const Step& step : steps) {
      if (!step.failure.empty()) continue;
      json.BeginObject().Key("subject").String(step.subject);
      json.Key("action").String(step.action).EndObject();
    }
    json.EndArray().Key("failed").BeginArray();
    for (const Step& step : steps) {
      if (step.failure.empty()) continue;
      failed = true;
      json.BeginObject().Key("subject").String(step.subject);
      json.Key("reason").String(step.failure).EndObject();
    }
    json.EndArray().Key("notMended").BeginArray();
    for (const Finding* finding : notMended) WriteFinding(json, *finding);
    json.EndArray().EndObject();
    std::cout << '\n';
  } else {
    PrintInstallation();
    if (steps.empty() && notMended.empty()) std::cout << "nothing to mend\n";
    for (const Step& step : steps) {
      if (!step.failure.empty()) {
        failed = true;
        std::cout << "not mended: " << step.subject << ": " << step.failure << '\n';
      } else {
        std::cout << step.subject << ": " << (dryRun ? "would be " : "") << step.action << '\n';
      }
    }
    if (!notMended.empty()) {
      std::cout << "left as it is (repair cannot mend it safely):\n";
      for (const Finding* finding : notMended) PrintFinding(*finding);
    }
  }
  return failed || !notMended.empty() ? kExitOperationFailed : kExitSuccess;
}

}  // namespace tool
}  // namespace kavri

/*
 * Examines an installation and gathers facts and findings in one HealthReport. ExamineInstallation
 * first fills in paths, owner, clock and the state of the protection key, then asks the module for
 * accounts, last account and settings, and at last looks at the files directly. The helpers take
 * what they need from the report and append their findings through Add. Their order counts:
 * LookAtFiles compares with the owner found at the start, and LookAtLastAccount needs the result
 * of LookAtAccountFile.
 */
#include "installation_health.h"

#include <algorithm>
#include <ctime>

#include "account_file_blocks.h"
#include "account_file_rewrite.h"
#include "host_system.h"
#include "module_files.h"
#include "proxy_fields.h"
#include "secret_input.h"
#include "tool_error.h"

namespace kavri {
namespace tool {

namespace {

// The part of the longest path the module forms after the installation
// directory: "/Config/Users/<number>/Config.ini" with a 10-digit number.
constexpr size_t kWidestNumber = 10;
// sizeof a literal counts its terminating zero, hence the - 1: the two parts are 14 and 11
// characters long.
constexpr size_t kUsersPartLength = sizeof "/Config/Users/" - 1;
constexpr size_t kConfigPartLength = sizeof "/Config.ini" - 1;
#ifdef _WIN32
// A Windows INI write makes its copy <file>.kavri-new beside the file.
constexpr size_t kWriteCopyRoom = 10;
#else
// Zero also makes LookAtPathRoom leave the remark about the copy out of its messages.
constexpr size_t kWriteCopyRoom = 0;
#endif

const char kRepairAction[] = "kavri-storage repair";

// Appends one finding to the report. The severity is stored as a bare pointer, so its text must
// outlive the report, as a string literal does; the other texts are held as strings of the
// finding. The path is passed only for leftovers.
void Add(HealthReport* report, const char* severity, const std::string& subject,
         const std::string& problem, const std::string& action,
         FindingKind kind = FindingKind::kOther, const std::string& path = "",
         const std::string& leftoverOf = "") {
  report->findings.push_back({severity, subject, problem, action, kind, path, leftoverOf});
}

// Only the form of the name is judged, not the number: "007" passes as well as "10001", while an
// empty name or one of eleven digits does not.
bool IsAccountDirectoryName(const std::string& name) {
  return !name.empty() && name.size() <= kWidestNumber &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The directories and files the module reads and writes, with their owners
// and modes.
void LookAtFiles(HealthReport* report) {
  const std::string config = JoinPath(report->installation, "Config");
  const std::string users = JoinPath(config, "Users");
  // The flag beside each path says whether a directory is expected there. It decides the type
  // check, the mode bits that are needed and the wording of the advice.
  std::vector<std::pair<std::string, bool>> paths = {{config, true},
                                                     {users, true},
                                                     {JoinPath(config, "Account.cfg"), false},
                                                     {JoinPath(config, "Info.ini"), false}};
  std::vector<std::string> accounts = ListDirectory(users);
  // Sorting makes the findings come in the same order on each run, however the directory is
  // listed. It compares text, so "100000" comes before "20000".
  std::sort(accounts.begin(), accounts.end());
  for (const std::string& name : accounts) {
    if (!IsAccountDirectoryName(name)) continue;
    paths.push_back({JoinPath(users, name), true});
    paths.push_back({JoinPath(users, name + "/Config.ini"), false});
  }
  for (const auto& path : paths) {
    FileEntry entry{path.first, path.second, LookAt(path.first)};
    if (!entry.facts.exists) {
      // Only the two directories must be there; the module makes the rest.
      if (path.first == users) {
        Add(report, "error", users, "missing: no account can be saved",
            "create it as the installation's owner (" + report->owner + ")");
      }
      continue;
    }
    // Entered before the checks, so the report lists a path that has a problem too, but not a
    // missing one.
    report->files.push_back(entry);
    const FileFacts& facts = entry.facts;
    // A path gets at most one finding from here on: a wrong type ends its checks before the owner
    // is compared, and a wrong owner ends them before the mode is looked at.
    if (facts.link || facts.directory != path.second) {
      Add(report, "error", path.first,
          std::string("is ") + (facts.link ? "a symbolic link" : "not what the module expects") +
              ": the module refuses it",
          "put a plain " + std::string(path.second ? "directory" : "file") + " there");
      continue;
    }
    if (facts.owner != report->owner) {
      Add(report, "error", path.first,
          "belongs to " + facts.owner + ", not to the installation's owner " + report->owner +
              ": the host run by " + report->owner + " may not read or change it",
          "chown " + report->owner + " " + path.first + " (as root)");
      continue;
    }
    // The owner needs to read and write files, and to make files in the
    // directories.
    const int needed = path.second ? 0700 : 0600;
    // A negative mode skips the test. All the needed bits must be set: a file of mode 0400 has
    // 0400 & 0600 = 0400, which is not 0600, and is reported.
    if (facts.mode >= 0 && (facts.mode & needed) != needed) {
      Add(report, "error", path.first,
          "has mode " + ModeText(facts.mode) + ": its owner may not " +
              (path.second ? "make files in it" : "read and write it"),
          "chmod u+" + std::string(path.second ? "rwx " : "rw ") + path.first);
    }
  }
}

// Works out whether the path of an account's Config.ini stays within the module's limit. Room for
// ten digits gives no finding, and room for fewer than six is an error for the whole installation.
// In between it is an error when a listed account has too long a number, and otherwise a warning
// about accounts yet to come.
void LookAtPathRoom(HealthReport* report, const AccountList& list) {
  const size_t fixed =
      report->installation.size() + kUsersPartLength + kConfigPartLength + kWriteCopyRoom;
  // Set before the early return, so the report carries the length even when everything fits.
  report->longestPath = fixed + kWidestNumber;
  if (report->longestPath <= kModulePathLimit) return;
  const std::string what =
      kWriteCopyRoom > 0 ? " (a write needs 10 characters more for its copy)" : "";
  if (fixed + 6 > kModulePathLimit) {
    Add(report, "error", report->installation,
        "the directory's path is " + std::to_string(report->installation.size()) +
            " characters long: the paths of the accounts' files do not fit the module's " +
            std::to_string(kModulePathLimit) + what,
        "move the installation to a directory with a shorter path");
    return;
  }
  // With a limit of 259, no room for a copy and a directory of 227 characters, fixed is 227 + 14 +
  // 11 = 252, and numbers of up to 7 digits fit. The test above has made sure that fixed is below
  // the limit, so the subtraction cannot wrap.
  const size_t digits = kModulePathLimit - fixed;
  for (uint32_t i = 0; i < list.Count; ++i) {
    // The first account that does not fit is enough: the return keeps this to one finding and
    // leaves out the warning below.
    if (std::to_string(list.Entries[i].Uin).size() > digits) {
      Add(report, "error", report->installation,
          "account " + std::to_string(list.Entries[i].Uin) +
              ": the path of its Config.ini does not fit the module's " +
              std::to_string(kModulePathLimit) + " characters" + what +
              ", so it can be neither listed nor saved",
          "move the installation to a directory with a shorter path");
      return;
    }
  }
  Add(report, "warning", report->installation,
      "accounts with numbers of more than " + std::to_string(digits) +
          " digits could not be saved: their paths would not fit the module's " +
          std::to_string(kModulePathLimit) + " characters" + what,
      "move the installation to a directory with a shorter path");
}

// The account file read as the module takes it, for reading only, in
// blocks: what is wrong with it, as inspect tells it.
void LookAtAccountFile(HealthReport* report) {
  const std::string path = AccountFilePath();
  ReadOnlyFile file;
  std::string why;
  switch (file.Open(path, &why)) {
    case ReadOnlyFile::Opened::kMissing:
      // A missing file counts as read, so LookAtLastAccount still judges the last account.
      report->accountFileRead = true;
      return;
    case ReadOnlyFile::Opened::kRefused:
      // What stands there is a finding of LookAtFiles.
      report->accountFileExists = true;
      return;
    case ReadOnlyFile::Opened::kFailed:
      report->accountFileExists = true;
      Add(report, "error", path, why, "see that its owner may read it");
      return;
    case ReadOnlyFile::Opened::kOpen:
      report->accountFileExists = true;
      break;
  }
  // One scan lives across all blocks. ReadBlocks hands over a block and its place, ForEachRecord
  // cuts it into records, and take passes each of them to the scan; the result is asked for only
  // after the last block.
  AccountFileScan scan(report->now, report->lastAccount);
  const auto take = [&scan](const InspectedRecord& record) { scan.Take(record); };
  if (!ReadBlocks(
          "reading " + path, file.Length(), ReaderOf(file),
          [&take](const uint8_t* block, size_t size, uint64_t first) {
            ForEachRecord(block, size, first, take);
          },
          &why)) {
    Add(report, "error", path, why, "see that its owner may read it");
    // Returning here drops what the scan has gathered, and accountFileRead stays false, so nothing
    // is concluded from a part of the file.
    return;
  }
  report->accountFile = scan.Finish();
  report->accountFileRead = true;
  for (const AccountFileProblem& problem : ProblemsOf(report->accountFile)) {
    Add(report, problem.severity, path, problem.problem, problem.action, FindingKind::kAccountFile);
  }
}

// LastVexaUin must name an account on file, or none: the host is told of it
// as the account used last.
void LookAtLastAccount(HealthReport* report) {
  const uint32_t last = report->lastAccount;
  // Whether the account is on file can be told only after a complete read, so an unread file gives
  // no finding here. Zero means no last account and is in order.
  if (last == 0 || !report->accountFileRead || report->accountFile.lastAccountOnFile) return;
  Add(report, "warning", JoinPath(report->installation, "Config/Info.ini"),
      "LastVexaUin is " + std::to_string(last) +
          (last <= kHighestInvalidNumber
               ? ", which is no account (numbers start at 10001)"
               : ", which names no account on file: the host is told of an account used last "
                 "that is not saved"),
      std::string(kRepairAction) + " sets it to none, through the module",
      FindingKind::kLastAccount);
}

// The keys of Info.ini, as the module gives them.
void LookAtSettings(HealthReport* report, IClientStorage& storage) {
  const std::string info = JoinPath(report->installation, "Config/Info.ini");
  // Zeroed, so that the checks below have defined values to work on even when the call fails. The
  // call stands first in the condition and is therefore made whatever the state of the key; only
  // the finding depends on that.
  ProxySettings settings = {};
  // A key the module refuses is a finding of its own.
  if (storage.GetProxySettings(&settings) == 0 && report->key.problems.empty()) {
    Add(report, "error", info, "the module cannot read the proxy settings",
        "kavri-storage --verbose proxy shows the module's reason");
  }
  // No check needs the password that came along with the settings, so it is wiped before anything
  // else is done with them.
  WipeSecret(settings.ProxyUserPwd, sizeof settings.ProxyUserPwd);
  if (!KnownProxyType(settings)) {
    Add(report, "warning", info, "ProxyType is neither 0 nor 1: the module gives the host no type",
        "kavri-storage proxy set --type 1 (or 2)");
  }
  // The fields are held as references to arrays, not as pointers, so their size stays part of the
  // type. The password is not among them, being wiped already.
  const struct {
    const char* key;
    const char (&field)[kProxyTextSize];
  } kTexts[] = {{"ProxyIP", settings.ProxyIP},
                {"ProxyUserName", settings.ProxyUserName},
                {"ProxyDomain", settings.ProxyDomain}};
  for (const auto& text : kTexts) {
    // A value of exactly this length may be whole or may have been cut, and the two cannot be told
    // apart here, hence a warning and not an error.
    if (ProxyText(text.field).size() == kMaxProxyText) {
      Add(report, "warning", info,
          std::string(text.key) +
              " is given at the module's limit of 127 characters: a longer "
              "value is cut to that",
          "kavri-storage proxy set with the whole value, of 127 characters at most");
    }
  }
}

void LookForLeftovers(HealthReport* report) {
  // Next to Info.ini and each Config.ini, and repair's next to the account
  // file.
  std::vector<std::string> files = {AccountFilePath(),
                                    JoinPath(report->installation, "Config/Info.ini")};
  const std::string users = JoinPath(report->installation, "Config/Users");
  std::vector<std::string> accounts = ListDirectory(users);
  std::sort(accounts.begin(), accounts.end());
  for (const std::string& name : accounts) {
    if (IsAccountDirectoryName(name)) files.push_back(JoinPath(users, name + "/Config.ini"));
  }
  for (const std::string& file : files) {
    // An empty result means that there is no name to look for, and the file is passed over.
    const std::string leftover = ReplacementPath(file);
    if (leftover.empty() || !LookAt(leftover).exists) continue;
    // The file the leftover belongs to goes along as leftoverOf. The key's leftovers below leave
    // that empty.
    Add(report, "warning", leftover, "left by a write that was interrupted",
        std::string(kRepairAction) + " removes it", FindingKind::kLeftover, leftover, file);
  }
  for (const std::string& leftover : report->key.leftovers) {
    Add(report, "warning", leftover, "left by a key's creation that was interrupted",
        std::string(kRepairAction) + " removes it", FindingKind::kLeftover, leftover);
  }
}

}  // namespace

HealthReport ExamineInstallation(const ToolOptions& options) {
  CheckInstallation();
  HealthReport report;
  report.installation = ToolDirectory();
  report.module = ModulePath(options.module);
  // The version is asked only of a regular file; otherwise it stays empty, as it does when the
  // module does not tell it.
  report.moduleVersion = IsRegularFile(report.module) ? ModuleVersion(report.module) : "";
  report.user = CurrentUserName();
  report.owner = LookAt(JoinPath(report.installation, "Config")).owner;
  // The clock is read once, so that all save times are judged against the same moment.
  report.now = CurrentUnixTime();
  report.key = InspectProtectionKey();

  // The module's part first: while a session lives its diagnostic lines
  // are routed, and standard error is free again for the progress of the
  // account file's read.
  AccountList list = {};
  {
    ModuleSession session(options.module);
    IClientStorage& storage = session.Storage();
    // The module is not asked when there is no account file: the list then stays empty and no
    // finding is made. An answer of 0 means that the call failed.
    if (LookAt(AccountFilePath()).exists && storage.GetAccountList(&list) == 0) {
      Add(&report, "error", AccountFilePath(), "the module cannot list the accounts",
          "kavri-storage --verbose accounts shows the module's reason");
    }
    // lastAccount starts at 0, the value for none, of which LookAtLastAccount makes no finding.
    storage.GetLastUin(&report.lastAccount);
    LookAtSettings(&report, storage);
  }
  // LookAtPathRoom uses the count as its loop bound, so it must not go past the entries the list
  // has room for.
  list.Count = std::min<uint16_t>(list.Count, kAccountListCapacity);
  LookAtFiles(&report);
  LookAtPathRoom(&report, list);
  LookAtAccountFile(&report);
  LookAtLastAccount(&report);
  // However many problems the key has, they make one finding. LookAtSettings has held back its own
  // in that case, so the same cause is not told twice.
  if (!report.key.problems.empty()) {
    Add(&report, "error", report.key.file,
        "the module refuses this user's protection key: it can neither read nor save a password",
        KeyAdvice(report.key));
  }
  LookForLeftovers(&report);
  return report;
}

}  // namespace tool
}  // namespace kavri

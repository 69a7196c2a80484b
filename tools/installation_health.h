// What check finds in an installation, and what repair mends of it.
#ifndef KAVRI_TOOLS_INSTALLATION_HEALTH_H_
#define KAVRI_TOOLS_INSTALLATION_HEALTH_H_

#include <string>
#include <vector>

#include "account_file_report.h"
#include "commands.h"
#include "platform/limits.h"
#include "protection_key.h"

namespace kavri {
namespace tool {

// The longest path the module takes: 259 characters.
constexpr size_t kModulePathLimit = kPathBufferSize - 1;

// What a finding is about, so that repair knows what it can mend.
enum class FindingKind {
  kOther,        // repair does not touch it
  kAccountFile,  // mended by rewriting the account file
  kLastAccount,  // LastVexaUin names no account: set to none through the module
  kLeftover,     // a leftover file, removed
};

struct Finding {
  const char* severity;  // "error": data is lost or cannot be read or saved; "warning"
  std::string subject;   // a path, or the part of the installation
  std::string problem;
  std::string action;
  FindingKind kind = FindingKind::kOther;
  std::string path;        // of a leftover
  std::string leftoverOf;  // the INI file whose write left it; "" for the key's
};

struct FileEntry {
  std::string path;
  bool directory = false;
  FileFacts facts;
};

struct HealthReport {
  std::string installation;
  std::string module;
  std::string moduleVersion;  // "" when the module does not say it
  std::string user;
  std::string owner;  // of Config
  std::vector<FileEntry> files;
  size_t longestPath = 0;    // the longest path the module may form
  int64_t now = 0;           // the tool's clock when it looked, seconds since 1970
  uint32_t lastAccount = 0;  // LastVexaUin as the module gives it; 0 for none
  bool accountFileExists = false;
  // Read to its end, or missing: what the report says of it is all there is.
  bool accountFileRead = false;
  AccountFileReport accountFile;
  ProtectionKeyReport key;
  std::vector<Finding> findings;
};

// Looks at the installation the tool works on, through the module where it
// can, and changes nothing: the module lists the accounts only when the
// account file is there, since its listing would make one. Throws a bad
// input error when it cannot look (no Config directory, no usable module).
HealthReport ExamineInstallation(const ToolOptions& options);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_INSTALLATION_HEALTH_H_

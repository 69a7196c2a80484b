/*
 * Asks the module's platform layer whether it accepts the user's protection key and, when it does
 * not, looks at the key and its directory to find out why. InspectProtectionKey gathers the facts
 * in a report, and KeyAdvice turns the report's problems into one sentence of advice.
 */
#include "protection_key.h"

#include "host_system.h"
#include "module_files.h"

namespace kavri {
namespace tool {

ProtectionKeyReport InspectProtectionKey() {
  ProtectionKeyReport report;
  char file[4200];
  char leftover[4210];
  // The module's own verdict; the facts below only say why.
  platform::Status status;
  const platform::KeyState state =
      platform::CheckProtectionKey(file, sizeof file, leftover, sizeof leftover, &status);
  // applies is still false here, and the other fields are empty.
  if (state == platform::KeyState::kNotUsed) return report;
  report.applies = true;
  report.file = file;
  report.directory = report.file.substr(0, report.file.rfind('/'));
  const FileFacts key = LookAt(report.file);
  report.present = key.exists;
  if (key.exists) report.mode = ModeText(key.mode);
  if (state == platform::KeyState::kUnreadable) {
    report.problems.push_back(report.file + " cannot be looked at: " + SystemReason(status));
  } else if (state == platform::KeyState::kRefused) {
    // The chain stops at the first cause, so a refusal yields one problem. The directory is
    // examined before the key.
    const FileFacts directory = LookAt(report.directory);
    if (directory.link || !directory.directory) {
      report.problems.push_back(report.directory + " is not a plain directory");
    } else if (!directory.ownedByUser) {
      // 022 picks the write bits of group and others: 0755 passes, while 0775 leaves 020 and is
      // reported.
      report.problems.push_back(report.directory + " belongs to " + directory.owner);
    } else if ((directory.mode & 022) != 0) {
      report.problems.push_back(report.directory + " has mode " + ModeText(directory.mode) +
                                ": others may change what is in it");
    } else if (key.link || key.directory) {
      report.problems.push_back(report.file + " is not a regular file");
    } else if (!key.ownedByUser) {
      // 077 picks every permission of group and others: 0600 passes, while 0640 leaves 040 and is
      // reported.
      report.problems.push_back(report.file + " belongs to " + key.owner);
    } else if ((key.mode & 077) != 0) {
      report.problems.push_back(report.file + " has mode " + report.mode +
                                ": the module takes a key that only its user may read");
    } else {
      // Reached by elimination: the size is reported here, not tested.
      report.problems.push_back(report.file + " holds " + std::to_string(key.size) +
                                " bytes, not 32");
    }
  }
  // Looked for even when the key is accepted. A leftover is no problem entry, so KeyAdvice does
  // not mention it.
  if (LookAt(leftover).exists) report.leftovers.push_back(leftover);
  return report;
}

std::string KeyAdvice(const ProtectionKeyReport& report) {
  if (report.problems.empty()) return "";
  std::string advice = "the module refuses the protection key: ";
  for (size_t i = 0; i < report.problems.size(); ++i) {
    advice += (i > 0 ? "; " : "") + report.problems[i];
  }
  return advice + " (as the key's user: chmod 700 " + report.directory + " and chmod 600 " +
         report.file +
         "; if others may have read the key, remove it instead and set the "
         "password again, which makes a new key)";
}

}  // namespace tool
}  // namespace kavri

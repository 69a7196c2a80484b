// What the tool says when something failed: the module's own reason, from
// the lines it wrote, and what a person can do about it.
#ifndef KAVRI_TOOLS_FAILURE_REPORT_H_
#define KAVRI_TOOLS_FAILURE_REPORT_H_

#include <string>
#include <vector>

namespace kavri {
namespace tool {

// The module's error lines of this run, without their prefixes.
std::vector<std::string> ModuleErrorLines();

// What to do about what the lines say, or "" when they say nothing the
// tool knows a remedy for.
std::string AdviceFor(const std::vector<std::string>& lines);

// Flushes standard output; false when what was written did not reach its
// file (a full disk, a closed pipe), with the reason in OutputError().
bool FlushOutput();
std::string OutputError();

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_FAILURE_REPORT_H_

// The kavri-storage tool as its users run it: copied with the module into an
// installation directory with Config and Config/Users, started as a child
// process there, its output read back (JSON parsed) and the files it leaves
// examined. The fixture and the helpers of every tool test.
#ifndef KAVRI_TESTS_TOOL_TOOL_FIXTURE_H_
#define KAVRI_TESTS_TOOL_TOOL_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_program.h"
#include "support/account_records.h"
#include "support/module_loader.h"
#include "support/test_files.h"

namespace kavri {
namespace test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

inline constexpr char kPassword[] = "S3cret-Pa55word";

// As the tool writes a time: 64 bits wide, whatever the runtime's time_t
// (32 bits in a 32-bit Windows program).
inline std::string LocalText(uint32_t seconds) {
  std::tm local = {};
#ifdef _WIN32
  const __time64_t time = seconds;
  _localtime64_s(&local, &time);
#else
  const std::time_t time = seconds;
  localtime_r(&time, &local);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The value on the table line that starts with `name`.
inline std::string ValueInTable(const std::string& table, const std::string& name) {
  size_t line = table.find(name);
  if (line == std::string::npos) return "";
  size_t start = table.find_first_not_of(' ', line + name.size());
  return table.substr(start, table.find('\n', start) - start);
}

inline std::vector<uint64_t> Numbers(const Json& accounts) {
  std::vector<uint64_t> numbers;
  for (const Json& account : accounts) numbers.push_back(account["number"].get<uint64_t>());
  return numbers;
}

// The lines of a text, without their ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bin = ProgramDirectory() + SystemSeparator();
    fs::copy_file(bin + ToolFileName(), install_.PathOf(ToolFileName()));
    fs::copy_file(bin + ModuleFileName("kavri_storage"),
                  install_.PathOf(ModuleFileName("kavri_storage")));
    MakeDirectory(install_.PathOf("Config/Users"));
#ifndef _WIN32
    // The key that protects the password, away from the user's own.
    setenv("XDG_CONFIG_HOME", install_.PathOf("xdg").c_str(), 1);
#endif
  }

  static std::string ToolFileName() { return ExecutableFileName("kavri-storage"); }

  ProgramRun Tool(const std::vector<std::string>& args, const std::string& input = "") {
    return RunProgram(install_.PathOf(ToolFileName()), args, input, scratch_.Path());
  }

  // Runs the tool, expects the exit code, and parses its output.
  Json ToolJson(const std::vector<std::string>& args, int exitCode = 0) {
    ProgramRun run = Tool(args);
    EXPECT_EQ(exitCode, run.exitCode) << run.err;
    Json json = Json::parse(run.out, nullptr, false);
    if (json.is_discarded()) ADD_FAILURE() << "not JSON: " << run.out;
    return json;
  }

  // The installation's accounts and proxy settings as the tool gives them,
  // without the installation's name.
  Json Contents(TempDirectory& install) {
    Json contents;
    for (const auto& args : {std::vector<std::string>{"accounts", "--json"},
                             std::vector<std::string>{"proxy", "--json", "--show-password"}}) {
      ProgramRun run = RunProgram(install.PathOf(ToolFileName()), args, "", scratch_.Path());
      EXPECT_EQ(0, run.exitCode) << run.err;
      Json json = Json::parse(run.out, nullptr, false);
      if (json.is_object()) json.erase("installation");
      contents[args[0]] = json;
    }
    return contents;
  }

  std::string AccountFile() const { return install_.PathOf("Config/Account.cfg"); }
  // The new file that a write of the installation's file builds beside it.
  std::string ReplacementPathFor(const std::string& relative) const {
    return ReplacementName(install_.PathOf(relative));
  }
  std::string InfoFile() const { return install_.PathOf("Config/Info.ini"); }

  // The findings of check, as "severity subject" lines.
  std::vector<std::string> Findings(int exitCode) {
    std::vector<std::string> findings;
    const Json report = ToolJson({"check", "--json"}, exitCode);
    for (const Json& finding : report["findings"]) {
      findings.push_back(finding["severity"].get<std::string>() + " " +
                         finding["subject"].get<std::string>() + ": " +
                         finding["problem"].get<std::string>());
    }
    return findings;
  }

  TempDirectory install_;
  TempDirectory scratch_;
};

}  // namespace test
}  // namespace kavri

#endif  // KAVRI_TESTS_TOOL_TOOL_FIXTURE_H_

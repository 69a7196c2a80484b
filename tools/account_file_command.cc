// inspect: reads Config/Account.cfg itself, without the module, and never
// writes to it.
#include <fstream>
#include <iostream>
#include <iterator>

#include "account_file_report.h"
#include "command_line.h"
#include "commands.h"
#include "text_output.h"
#include "tool_error.h"

namespace kavri {
namespace tool {

namespace {

const char kInspectHelp[] =
    "usage: kavri-storage inspect [--json] [--file PATH]\n"
    "\n"
    "Reads the account file (Config/Account.cfg beside the tool, or PATH) without\n"
    "changing it and shows every 25-byte record with its offset and state:\n"
    "valid (number above 10000), cleared (all zero: a removed account), invalid\n"
    "number, or short piece (fewer than 25 bytes at the end). Then the file's\n"
    "health: the counts, numbers saved more than once, and whether its length\n"
    "is a multiple of 25. Neither the module nor the Config directory is needed.\n"
    "\n"
    "  --json        one JSON object: installation, file, exists, length, records,\n"
    "                summary\n"
    "  --file PATH   another account file, e.g. a copy\n";

std::vector<std::string> Problems(const AccountFileReport& report) {
  std::vector<std::string> problems;
  for (uint32_t number : report.duplicates) {
    problems.push_back("number " + std::to_string(number) +
                       " is held by more than one valid record");
  }
  if (report.invalidNumber > 0) {
    problems.push_back(std::to_string(report.invalidNumber) +
                       " record(s) with a number of 10000 or less that are not cleared");
  }
  if (report.hasShortPiece) {
    const InspectedRecord& piece = report.records.back();
    problems.push_back("the length is not a multiple of 25: a short piece of " +
                       std::to_string(piece.length) + " bytes at offset " +
                       std::to_string(piece.offset) +
                       ", which the module reads as a record padded with zero bytes" +
                       (piece.number > kHighestInvalidNumber
                            ? " (it lists it as account " + std::to_string(piece.number) + ")"
                            : ""));
  }
  return problems;
}

void PrintJson(const std::string& path, bool exists, const AccountFileReport& report) {
  JsonWriter json(std::cout);
  json.BeginObject();
  json.Key("installation").String(ToolDirectory());
  json.Key("file").String(path);
  json.Key("exists").Bool(exists);
  json.Key("length").Number(report.length);
  json.Key("records").BeginArray();
  for (size_t i = 0; i < report.records.size(); ++i) {
    const InspectedRecord& record = report.records[i];
    json.BeginObject();
    json.Key("index").Number(i);
    json.Key("offset").Number(record.offset);
    json.Key("length").Number(record.length);
    json.Key("state").String(RecordStateName(record.state));
    json.Key("number").Number(record.number);
    json.Key("saveTime").Number(record.saveTime);
    json.Key("flag").Number(record.flag);
    json.Key("data").String(HexText(record.data, sizeof record.data));
    json.EndObject();
  }
  json.EndArray();
  json.Key("summary").BeginObject();
  json.Key("records").Number(report.records.size());
  json.Key("valid").Number(report.valid);
  json.Key("cleared").Number(report.cleared);
  json.Key("invalidNumber").Number(report.invalidNumber);
  json.Key("shortPiece").Bool(report.hasShortPiece);
  json.Key("lengthMultipleOf25").Bool(report.LengthIsWholeRecords());
  json.Key("duplicates").BeginArray();
  for (uint32_t number : report.duplicates) json.Number(number);
  json.EndArray();
  json.Key("healthy").Bool(report.Healthy());
  json.EndObject();
  json.EndObject();
  std::cout << '\n';
}

void PrintText(const std::string& path, const AccountFileReport& report) {
  PrintInstallation();
  std::cout << path << ": " << report.length << " bytes\n";
  if (!report.records.empty()) {
    Table table;
    table.AddRow({"#", "offset", "state", "number", "last saved", "flag", "data"});
    table.AlignRight(0);
    table.AlignRight(1);
    table.AlignRight(5);
    for (size_t i = 0; i < report.records.size(); ++i) {
      const InspectedRecord& record = report.records[i];
      std::vector<std::string> row = {std::to_string(i), std::to_string(record.offset),
                                      RecordStateName(record.state)};
      // A cleared record has nothing more to show.
      if (record.state != RecordState::kCleared) {
        row.insert(row.end(),
                   {std::to_string(record.number), LocalDateTime(record.saveTime),
                    std::to_string(record.flag), HexText(record.data, sizeof record.data)});
      }
      table.AddRow(row);
    }
    table.Print(std::cout);
  }
  std::cout << "records: " << report.records.size() << " (" << report.valid << " valid, "
            << report.cleared << " cleared, " << report.invalidNumber << " invalid number"
            << (report.hasShortPiece ? ", 1 short piece" : "") << ")\n";
  std::vector<std::string> problems = Problems(report);
  if (problems.empty()) {
    std::cout << "health: good\n";
    return;
  }
  std::cout << "health: " << problems.size() << " problem(s)\n";
  for (const std::string& problem : problems) std::cout << "  - " << problem << '\n';
}

}  // namespace

int RunInspect(const ToolOptions&, const Arguments& args) {
  ParsedArguments parsed =
      ParseArguments("inspect", args, {{"--json", false}, {"--file", true}}, 0);
  if (parsed.help) {
    std::cout << kInspectHelp;
    return kExitSuccess;
  }
  const std::string* file = parsed.Value("--file");
  const std::string path =
      file != nullptr ? *file : JoinPath(ToolDirectory(), "Config/Account.cfg");
  const bool exists = IsRegularFile(path);
  std::string bytes;
  if (exists) {
    // Opened for reading only.
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) throw OperationFailed("cannot open " + path + " for reading");
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw OperationFailed("cannot read " + path);
  } else if (file != nullptr) {
    throw BadInput("no file at " + path);
  }
  AccountFileReport report = InspectAccountFile(bytes);
  if (parsed.Has("--json")) {
    PrintJson(path, exists, report);
  } else if (!exists) {
    PrintInstallation();
    std::cout << "no account file at " << path << ": no account was ever saved\n";
  } else {
    PrintText(path, report);
  }
  return kExitSuccess;
}

}  // namespace tool
}  // namespace kavri

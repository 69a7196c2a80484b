// inspect: reads Config/Account.cfg itself, without the module, and never
// writes to it. The records are printed as they are read, so that a file of
// any length takes the memory of one block; runs of cleared records, as
// evictions leave them, take one line.
#include <algorithm>
#include <ctime>
#include <iostream>

#include "account_file_blocks.h"
#include "account_file_report.h"
#include "command_line.h"
#include "commands.h"
#include "host_system.h"
#include "text_output.h"
#include "tool_error.h"

namespace kavri {
namespace tool {

namespace {

// The limits are spelled out in the text (25 bytes, 10000, ten accounts), so a change of the
// constants has to be repeated here.
const char kInspectHelp[] =
    "usage: kavri-storage inspect [--json] [--file PATH]\n"
    "\n"
    "Reads the account file (Config/Account.cfg beside the tool, or PATH) without\n"
    "changing it and shows every 25-byte record with its offset and state:\n"
    "valid (number above 10000), cleared (all zero: a removed account), invalid\n"
    "number, or short piece (fewer than 25 bytes at the end); a run of cleared\n"
    "records takes one line. Then the file's health: the counts, and what no save\n"
    "of the module leaves in a file (numbers saved more than once, more than ten\n"
    "accounts, save times in the future, a flag or data on the records of more\n"
    "than one account, a length that is not a multiple of 25), each with what to\n"
    "do. Like the module, it refuses a symbolic link or anything but a\n"
    "regular file. Neither the module nor the Config directory is needed.\n"
    "\n"
    "  --json        one JSON object: installation, file, exists, records, length,\n"
    "                summary\n"
    "  --file PATH   another account file, e.g. a copy\n";

size_t Digits(uint64_t value) { return std::to_string(value).size(); }

// Text wider than the column comes back whole. The comparison has to precede the subtraction: the
// sizes are unsigned, and 6 - 7 would wrap to a huge padding.
std::string Padded(const std::string& text, size_t width, bool right) {
  const std::string padding(text.size() < width ? width - text.size() : 0, ' ');
  return right ? padding + text : text + padding;
}

// Prints the records as they come, merging runs of cleared ones.
class RecordPrinter {
 public:
  virtual ~RecordPrinter() = default;

  // Holds back a cleared record and passes on any other at once. A run costs one record and a
  // counter however long it is, but its end shows only when something else follows, so whoever
  // feeds the printer must call EndRun after the last record.
  void Take(const InspectedRecord& record) {
    if (record.state == RecordState::kCleared) {
      if (runCount_ == 0) run_ = record;
      ++runCount_;
      return;
    }
    // The run lies before this record in the file, so it has to be printed first.
    EndRun();
    PrintRecord(record);
  }

  // Does nothing when no run is open, so it can be called before every record that is not cleared.
  // Setting the count to zero lets the next cleared record start a new run.
  void EndRun() {
    if (runCount_ > 0) PrintRun(run_, runCount_);
    runCount_ = 0;
  }

 protected:
  virtual void PrintRecord(const InspectedRecord& record) = 0;
  // `count` is at least 1; `first` is the cleared record with the lowest index of the run.
  virtual void PrintRun(const InspectedRecord& first, uint64_t count) = 0;

 private:
  // Has a meaning only while runCount_ is above zero.
  InspectedRecord run_;
  uint64_t runCount_ = 0;
};

// Columns as wide as the file's length allows, so that every line is
// aligned without holding the lines back.
class TextPrinter : public RecordPrinter {
 public:
  // The widths come from the largest values possible. A file of 260 bytes has ten whole records
  // and a piece with index 10, so the index takes two digits; the offset takes three, but its
  // column is never narrower than the six letters of its heading.
  explicit TextPrinter(uint64_t length)
      : indexWidth_(Digits(length / kRecordSize)),
        offsetWidth_(std::max(sizeof "offset" - 1, Digits(length))) {
    Row("#", "offset", "state", {"number", "last saved", "flag", "data"});
  }

 protected:
  void PrintRecord(const InspectedRecord& record) override {
    // Reached from PrintRun for a run of one, since Take never sends a cleared record here
    // directly.
    if (record.state == RecordState::kCleared) {
      Row(std::to_string(record.index), std::to_string(record.offset), "cleared", {});
      return;
    }
    Row(std::to_string(record.index), std::to_string(record.offset), RecordStateName(record.state),
        {std::to_string(record.number), LocalDateTime(record.saveTime), std::to_string(record.flag),
         HexText(record.data, sizeof record.data)});
  }

  void PrintRun(const InspectedRecord& first, uint64_t count) override {
    if (count == 1) {
      PrintRecord(first);
      return;
    }
    // Three cleared records from index 4 on read "records 4-6 at offset 100: cleared (3)". The
    // line is free text and does not follow the columns.
    std::cout << "records " << first.index << "-" << first.index + count - 1 << " at offset "
              << first.offset << ": cleared (" << count << ")\n";
  }

 private:
  struct Rest {
    std::string number, saved, flag, data;
  };

  void Row(const std::string& index, const std::string& offset, const std::string& state,
           const Rest& rest) {
    std::string line = Padded(index, indexWidth_, true) + "  " +
                       Padded(offset, offsetWidth_, true) + "  " + Padded(state, 14, false);
    // An empty number marks a row without the last four columns, as a lone cleared record has.
    if (!rest.number.empty()) {
      line += "  " + Padded(rest.number, 10, false) + "  " + Padded(rest.saved, 19, false) + "  " +
              Padded(rest.flag, 4, true) + "  " + rest.data;
    }
    // Cuts the padding that a short state leaves at the end of a row without further columns.
    line.erase(line.find_last_not_of(' ') + 1);
    std::cout << line << '\n';
  }

  size_t indexWidth_;
  size_t offsetWidth_;
};

// Writes the elements of an array that the caller has opened and must close. Runs become one
// element with a count.
class JsonPrinter : public RecordPrinter {
 public:
  explicit JsonPrinter(JsonWriter& json) : json_(json) {}

 protected:
  void PrintRecord(const InspectedRecord& record) override {
    Begin(record, record.length);
    json_.Key("number").Number(record.number);
    json_.Key("saveTime").Number(record.saveTime);
    json_.Key("flag").Number(record.flag);
    json_.Key("data").String(HexText(record.data, sizeof record.data));
    json_.EndObject();
  }

  // Unlike the text, a single cleared record takes this form too, with a count of 1, so cleared
  // elements all have the same keys.
  void PrintRun(const InspectedRecord& first, uint64_t count) override {
    // The length spans the whole run: 75 bytes for three records.
    Begin(first, count * kRecordSize);
    json_.Key("count").Number(count);
    json_.EndObject();
  }

 private:
  void Begin(const InspectedRecord& record, uint64_t length) {
    json_.BeginObject();
    json_.Key("index").Number(record.index);
    json_.Key("offset").Number(record.offset);
    json_.Key("length").Number(length);
    json_.Key("state").String(RecordStateName(record.state));
  }

  JsonWriter& json_;
};

void WriteSummary(JsonWriter& json, const AccountFileReport& report) {
  const std::vector<AccountFileProblem> problems = ProblemsOf(report);
  json.Key("summary").BeginObject();
  json.Key("records").Number(report.records);
  json.Key("valid").Number(report.valid);
  json.Key("cleared").Number(report.cleared);
  json.Key("invalidNumber").Number(report.invalidNumber);
  json.Key("shortPiece").Bool(report.hasShortPiece);
  json.Key("lengthMultipleOf25").Bool(report.LengthIsWholeRecords());
  json.Key("accounts");
  // Once the scan gave up counting, `accounts` covers only the first valid records, so null is
  // written instead of a number that looks complete.
  if (report.accountsCounted) {
    json.Number(report.accounts);
  } else {
    json.Null();
  }
  json.Key("savedInTheFuture").Number(report.savedInTheFuture);
  json.Key("duplicates").BeginArray();
  // At most kListedNumbers of them, and none when the accounts were not counted: an empty array
  // next to a null "accounts" does not mean that no number is held twice.
  for (uint32_t number : report.duplicates.listed) json.Number(number);
  json.EndArray();
  json.Key("problems").BeginArray();
  for (const AccountFileProblem& problem : problems) {
    json.BeginObject().Key("severity").String(problem.severity);
    json.Key("problem").String(problem.problem);
    json.Key("action").String(problem.action).EndObject();
  }
  json.EndArray();
  // A warning alone makes this false, as in the text, where "good" also needs an empty list.
  json.Key("healthy").Bool(problems.empty());
  json.EndObject();
}

void PrintSummary(const AccountFileReport& report) {
  std::cout << "records: " << report.records << " (" << report.valid << " valid, " << report.cleared
            << " cleared, " << report.invalidNumber << " invalid number"
            << (report.hasShortPiece ? ", 1 short piece" : "") << ")\n";
  const std::vector<AccountFileProblem> problems = ProblemsOf(report);
  if (problems.empty()) {
    std::cout << "health: good\n";
    return;
  }
  std::cout << "health: " << Count(problems.size(), "problem", "problems") << '\n';
  for (const AccountFileProblem& problem : problems) {
    std::cout << "  " << problem.severity << ": " << problem.problem
              << "\n    what to do: " << problem.action << '\n';
  }
}

}  // namespace

// Opens the file, then passes each record once to both the scan and a printer. The summary can
// only follow the records, because the scan is complete after the last one.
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
  ReadOnlyFile opened;
  std::string why;
  const ReadOnlyFile::Opened state = opened.Open(path, &why);
  if (state == ReadOnlyFile::Opened::kRefused || state == ReadOnlyFile::Opened::kFailed) {
    throw OperationFailed(why);
  }
  const bool exists = state == ReadOnlyFile::Opened::kOpen;
  // Only a file asked for by name has to exist. Without --file a missing one means that no account
  // was saved yet, and the command succeeds.
  if (!exists && file != nullptr) throw BadInput("no file at " + path);

  // The 0 stands for no known last account, so the plan picks its keeper by the flags and data
  // found or else takes the newest account.
  AccountFileScan scan(CurrentUnixTime(), 0);
  const auto readAll = [&](RecordPrinter& printer) {
    // Without a file the scan stays empty, which gives the JSON an empty array and a summary of
    // zeros.
    if (!exists) return;
    const auto take = [&](const InspectedRecord& record) {
      scan.Take(record);
      printer.Take(record);
    };
    // Records printed to a terminal as they are read show how far it has
    // come, and a progress line would break into them.
    if (!ReadBlocks(
            StandardOutputIsTerminal() ? "" : "reading " + path, opened.Length(), ReaderOf(opened),
            [&take](const uint8_t* block, size_t size, uint64_t first) {
              ForEachRecord(block, size, first, take);
            },
            &why)) {
      // What was read is printed; the reason ends the command.
      printer.EndRun();
      std::cout.flush();
      throw OperationFailed(why);
    }
    // A run that reaches the end of the file has no later record to bring it out.
    printer.EndRun();
  };

  if (parsed.Has("--json")) {
    JsonWriter json(std::cout);
    json.BeginObject();
    json.Key("installation").String(ToolDirectory());
    json.Key("file").String(path);
    json.Key("exists").Bool(exists);
    json.Key("records").BeginArray();
    JsonPrinter printer(json);
    readAll(printer);
    json.EndArray();
    const AccountFileReport report = scan.Finish();
    // The sum of the record lengths the scan took, hence 0 for a missing file.
    json.Key("length").Number(report.length);
    WriteSummary(json, report);
    json.EndObject();
    std::cout << '\n';
    return kExitSuccess;
  }
  PrintInstallation();
  if (!exists) {
    std::cout << "no account file at " << path << ": no account was ever saved\n";
    return kExitSuccess;
  }
  std::cout << path << ": " << opened.Length() << " bytes\n";
  // An empty file gets no table heading, only the summary.
  if (opened.Length() > 0) {
    TextPrinter printer(opened.Length());
    readAll(printer);
  }
  PrintSummary(scan.Finish());
  return kExitSuccess;
}

}  // namespace tool
}  // namespace kavri

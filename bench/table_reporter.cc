/*
 * Gathers one result per benchmark while runs are reported, then prints tables of ratios at the
 * end. ReportRuns fills results_, which the tables read through Group and Find, so Finalize must
 * come after the last ReportRuns. Each table picks its results by benchmark name, looks up their
 * counters by name and passes a pair of times to Verdict. A missing counter travels as -1: Time
 * and Count show it as a dash, Verdict as nothing. Benchmark and counter names are therefore a
 * contract with the measuring code, and a mismatch loses a row or a figure without any error.
 */
#include "table_reporter.h"

#include <cstdio>
#include <ostream>

#include "measure.h"

namespace kavri {
namespace bench {

namespace {

// The most each ratio may be.
constexpr double kStorageTarget = 1.2;      // an operation over its floor
constexpr double kAccountListTarget = 3.0;  // GetAccountList over reading the file once,
// Serves both as words in the table's heading and as the beginning that a case's name must have
// for the target to apply, so it has to match the benchmark names exactly.
constexpr char kAccountListTargetRecords[] = "100000 records";  // at this size
constexpr double kLoadTarget = 1.5;       // the module's load cycle over a trivial library's
constexpr double kFirstLoadTarget = 2.0;  // the same, the first cycle of a host in C
struct IniTarget {
  const char* operation;  // "read" or "write"
  const char* peer;
  double ratio;
};
// PrintIni matches both texts exactly: the operation against the second part of the benchmark's
// name, the peer against kIniPeers. A pair that is not here is shown with its ratio alone. A ratio
// of 1.0 means that ours may take no longer than the peer.
constexpr IniTarget kIniTargets[] = {{"read", "inih", 1.5},
                                     {"write", "SimpleIni+durable", 1.0},
                                     {"read", "file read", 2.0},
                                     {"write", "durable copy", 1.5}};
// The peers in the order they are shown, those of a case that has them.
constexpr const char* kIniPeers[] = {"file read", "durable copy", "inih", "SimpleIni+durable",
                                     "SimpleIni"};

// Takes seconds and picks the unit at one millisecond: 0.0015 gives "1.50 ms", 0.00025 gives
// "250.00 us". A negative value stands for a counter that the run did not have.
std::string Time(double seconds) {
  if (seconds < 0) return "-";
  char text[32];
  if (seconds >= 1e-3) {
    std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
  }
  return text;
}

// Whole counts are shown without decimals, so 3 gives "3", while an average such as 2.5 gives
// "2.50".
std::string Count(double allocations) {
  if (allocations < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, allocations == static_cast<long>(allocations) ? "%.0f" : "%.2f",
                allocations);
  return text;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// The column takes width + 1 characters, as a space always follows. Longer text is not cut but
// pushes the rest of its row to the right, so a header and its rows must use the same widths.
std::string Pad(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text + " ";
}

// "ratio target result", the target left out when there is none.
std::string Verdict(double ours, double peer, double target) {
  // Covers counters that are missing (-1) on either side, and a peer time of zero, which cannot be
  // divided by.
  if (ours < 0 || peer <= 0) return "";
  const double ratio = ours / peer;
  std::string text = Pad(Number(ratio), 7);
  // The unrounded ratio is compared, so what is printed can look equal and still miss: 1.204
  // against 1.2 shows "1.20", "1.20" and MISS. A ratio exactly at the target passes.
  if (target > 0) text += Pad(Number(target), 7) + (ratio <= target ? "PASS" : "MISS");
  return text;
}

}  // namespace

// -1 can mean "none" because the times and counts kept here are not negative. The lookup uses
// find, as operator[] would insert a zero and cannot be called on a const map.
double TableReporter::Result::Counter(const std::string& counter) const {
  auto found = counters.find(counter);
  return found == counters.end() ? -1 : found->second;
}

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // One result per benchmark: the run itself, or with repetitions their
    // median, which a neighbour's build disturbs least.
    bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    // With repetitions, the individual runs are passed over and only the median is taken. A failed
    // run is kept whatever its type, so that the failure shows in the table.
    if (!single && !median && !run.error_occurred) continue;
    Result result;
    // function_name is without the arguments and the suffixes, such as the repetition count, that
    // the library adds to the full name. Runs that differ only in those therefore share one
    // result.
    result.name = run.run_name.function_name;
    if (run.error_occurred) {
      result.error = run.error_message;
    } else {
      // In a median run the library has taken the median of each counter separately, so a ratio
      // made from them is one median over another, not the median of the ratios.
      for (const auto& counter : run.counters)
        result.counters[counter.first] = counter.second.value;
    }
    // The first result under a name stays: an error from one repetition is not replaced by a
    // median reported later.
    if (Find(result.name) == nullptr) results_.push_back(result);
  }
}

// The pointer is into results_, so a later push_back in ReportRuns can invalidate it. The same
// holds for the pointers from Group.
const TableReporter::Result* TableReporter::Find(const std::string& name) const {
  for (const Result& result : results_) {
    if (result.name == name) return &result;
  }
  return nullptr;
}

std::vector<const TableReporter::Result*> TableReporter::Group(const std::string& prefix) const {
  std::vector<const Result*> group;
  for (const Result& result : results_) {
    // Searching backwards from position 0 can match only at the start, which makes this a "begins
    // with" test.
    if (result.name.rfind(prefix, 0) == 0) group.push_back(&result);
  }
  return group;
}

void TableReporter::Finalize() {
  ConsoleReporter::Finalize();
  std::ostream& out = GetOutputStream();
  PrintStorage(out);
  PrintDurability(out);
  PrintAccountLists(out);
  PrintLoad(out);
  PrintIni(out);
  out.flush();
}

void TableReporter::PrintStorage(std::ostream& out) const {
  const std::string prefix = "storage/";
  const std::vector<const Result*> group = Group(prefix);
  // With no such benchmark run, as when a filter left them out, the table is omitted together with
  // its heading and notes.
  if (group.empty()) return;
  out << "\nStorage component, 10 saved accounts: each operation against its floor, the two "
         "called in turn (wall time per call; ratio = operation / floor)\n"
      << Pad("operation", 44) << Pad("time", 11) << Pad("floor", 11) << Pad("ratio", 7)
      << Pad("target", 7) << Pad("result", 6) << "allocs/op\n";
  for (const Result* result : group) {
    out << Pad(result->name.substr(prefix.size()), 44);
    // A failed benchmark has no counters, so its message takes the place of the figures and the
    // other rows still follow.
    if (!result->error.empty()) {
      out << "ERROR: " << result->error << "\n";
      continue;
    }
    const double time = result->Counter(TimeCounter("operation"));
    const double floor = result->Counter(TimeCounter("floor"));
    out << Pad(Time(time), 11) << Pad(Time(floor), 11)
        << Pad(Verdict(time, floor, kStorageTarget), 21)
        << Count(result->Counter(AllocationsCounter("operation"))) << "\n";
  }
  out << "floor: the system calls that the operation's guarantees need, made directly on the "
         "same files (tests/support/posix/floors_posix.cc says which).\n";
}

void TableReporter::PrintDurability(std::ostream& out) const {
  const std::string prefix = "durability/";
  const std::vector<const Result*> group = Group(prefix);
  if (group.empty()) return;
  out << "\nDurability cost on disk: each save with the module's flushes and with fsync and "
         "fdatasync made no-ops, the two called in turn (wall time per call; ratio = with / "
         "without; for information, no target)\n"
      << Pad("save", 44) << Pad("with", 11) << Pad("without", 11) << Pad("ratio", 8)
      << "flushes/op\n";
  for (const Result* result : group) {
    out << Pad(result->name.substr(prefix.size()), 44);
    if (!result->error.empty()) {
      out << "ERROR: " << result->error << "\n";
      continue;
    }
    const double with = result->Counter(TimeCounter("with flushes"));
    const double without = result->Counter(TimeCounter("without flushes"));
    // The target of 0 makes Verdict give the ratio alone, without PASS or MISS.
    out << Pad(Time(with), 11) << Pad(Time(without), 11) << Pad(Verdict(with, without, 0), 8)
        << Count(result->Counter("flushes")) << "\n";
  }
  out << "with: the module's flushes (fdatasync of the account file, fsync of each new file and "
         "of each directory whose entries changed); without: fsync and fdatasync do nothing. "
         "Each save starts on a settled disk (syncfs before it, not timed).\n";
}

void TableReporter::PrintAccountLists(std::ostream& out) const {
  const std::string prefix = "accounts/";
  const std::vector<const Result*> group = Group(prefix);
  if (group.empty()) return;
  out << "\nGetAccountList over account files that saves have grown, against reading the file "
         "once, the two called in turn (ratio = GetAccountList / file read; target at "
      << kAccountListTargetRecords << ")\n"
      << Pad("account file", 44) << Pad("time", 11) << Pad("file read", 11) << Pad("ratio", 7)
      << Pad("target", 7) << Pad("result", 6) << "allocs/op\n";
  for (const Result* result : group) {
    const std::string name = result->name.substr(prefix.size());
    out << Pad(name, 44);
    if (!result->error.empty()) {
      out << "ERROR: " << result->error << "\n";
      continue;
    }
    const double time = result->Counter(TimeCounter("operation"));
    const double read = result->Counter(TimeCounter("file read"));
    // The space in the constant keeps other sizes out: "1000000 records" does not begin with
    // "100000 records". Cases of other sizes get a target of 0 and so only a ratio.
    const bool held = name.rfind(kAccountListTargetRecords, 0) == 0;
    out << Pad(Time(time), 11) << Pad(Time(read), 11)
        << Pad(Verdict(time, read, held ? kAccountListTarget : 0), 21)
        << Count(result->Counter(AllocationsCounter("operation"))) << "\n";
  }
  out << "N live: the last N records are accounts, all others cleared, as evictions leave them; "
         "all live: every record an account, each newer than the one before (the worst case).\n";
}

void TableReporter::PrintLoad(std::ostream& out) const {
  // One benchmark supplies both rows, its four times told apart by counter name, so this is a
  // lookup of the whole name and an error ends the table.
  const Result* result = Find("load/cycle");
  if (result == nullptr) return;
  out << "\nLoad cycle: dlopen, CreateComponent, Release, dlclose, in a host in C, a process "
         "of its own (wall time per cycle; ratio = module / trivial library)\n"
      << Pad("cycle", 44) << Pad("time", 11) << Pad("trivial", 11) << Pad("ratio", 7)
      << Pad("target", 7) << "result\n";
  if (!result->error.empty()) {
    out << "ERROR: " << result->error << "\n";
    return;
  }
  const struct {
    const char* name;
    const char* module;
    const char* trivial;
    double target;
  } kRows[] = {{"the first of a new process", "module first", "trivial first", kFirstLoadTarget},
               {"a later one", "module", "trivial", kLoadTarget}};
  for (const auto& row : kRows) {
    const double module = result->Counter(TimeCounter(row.module));
    const double trivial = result->Counter(TimeCounter(row.trivial));
    out << Pad(row.name, 44) << Pad(Time(module), 11) << Pad(Time(trivial), 11)
        << Verdict(module, trivial, row.target) << "\n";
  }
  out << "trivial: dlopen, dlsym, one call and dlclose of a library in C with one function.\n";
}

void TableReporter::PrintIni(std::ostream& out) const {
  const std::string prefix = "ini/";
  const std::vector<const Result*> group = Group(prefix);
  if (group.empty()) return;
  out << "\nINI layer against its peers, called in turn (wall time per call; ratio = ours / "
         "peer)\n"
      << Pad("case", 52) << Pad("library", 17) << Pad("time", 11) << Pad("allocs/op", 9)
      << Pad("ratio", 7) << Pad("target", 7) << "result\n";
  for (const Result* result : group) {
    // "ini/<operation>/<case>"
    const std::string operation =
        result->name.substr(prefix.size(), result->name.find('/', prefix.size()) - prefix.size());
    // For "ini/read/large" the operation is the "read" between the slashes, and the case begins at
    // 4 + 4 + 1 = 9, which prints "read large". The name must have its second slash: without it
    // this substr would start past the end and throw.
    out << Pad(operation + " " + result->name.substr(prefix.size() + operation.size() + 1), 52);
    if (!result->error.empty()) {
      out << "ERROR: " << result->error << "\n";
      continue;
    }
    const double ours = result->Counter(TimeCounter("ours"));
    // Our own row has no ratio. Each peer's row below carries the ratio of our time to that
    // peer's.
    out << Pad("ours", 17) << Pad(Time(ours), 11)
        << Count(result->Counter(AllocationsCounter("ours"))) << "\n";
    for (const char* peer : kIniPeers) {
      const double time = result->Counter(TimeCounter(peer));
      // A case need not have every peer; one without a time counter gets no row.
      if (time < 0) continue;
      double target = 0;
      for (const IniTarget& candidate : kIniTargets) {
        // Making a std::string of the peer compares the characters; == on two char pointers would
        // compare addresses.
        if (operation == candidate.operation && std::string(peer) == candidate.peer) {
          target = candidate.ratio;
        }
      }
      out << Pad("", 52) << Pad(peer, 17) << Pad(Time(time), 11)
          << Pad(Count(result->Counter(AllocationsCounter(peer))), 9) << Verdict(ours, time, target)
          << "\n";
    }
  }
  // What each writer promises, to read the write rows with.
  out << "ours: a new file, flushed to disk, renamed over the old one when whole, and the "
         "directory flushed; writers locked out of each other; nothing written when the key "
         "already holds the value.\n"
         "SimpleIni+durable: SimpleIni made to write as ours does (writers locked out, a new file, "
         "flushed, renamed over the old one, the directory flushed): the target.\n"
         "SimpleIni: the file truncated and written again in place, never flushed: a crash "
         "can leave half a file; for comparison, no target.\n"
         "file read, durable copy: the floors of the 10 MB Info.ini, the file read whole, and "
         "copied as a write must (writers locked out, a new file, flushed, renamed, the directory "
         "flushed).\n";
}

}  // namespace bench
}  // namespace kavri

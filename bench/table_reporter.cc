#include "table_reporter.h"

#include <cstdio>
#include <ostream>

#include "measure.h"

namespace kavri {
namespace bench {

namespace {

// What each peer is held to: the most ours may take, as a multiple of the
// peer's time. Peers without a target are shown for comparison only.
struct Target {
  const char* operation;  // "read" or "write"
  const char* peer;
  double ratio;
};
constexpr Target kTargets[] = {{"read", "inih", 1.5}, {"write", "SimpleIni+durable", 1.0}};

std::string Time(double seconds) {
  char text[32];
  if (seconds >= 1e-3) {
    std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
  }
  return text;
}

std::string Count(double allocations) {
  if (allocations < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, allocations == static_cast<long>(allocations) ? "%.0f" : "%.2f",
                allocations);
  return text;
}

std::string Pad(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // One result per benchmark: the run itself, or with repetitions their
    // median, which a neighbour's build disturbs least.
    bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (!single && !median && !run.error_occurred) continue;
    Result result;
    result.name = run.run_name.function_name;
    if (run.error_occurred) {
      result.error = run.error_message;
    } else {
      result.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      auto counter = run.counters.find(kAllocationsCounter);
      result.allocations = counter == run.counters.end() ? -1 : counter->second.value;
    }
    if (Find(result.name) == nullptr) results_.push_back(result);
  }
}

const TableReporter::Result* TableReporter::Find(const std::string& name) const {
  for (const Result& result : results_) {
    if (result.name == name) return &result;
  }
  return nullptr;
}

void TableReporter::Finalize() {
  ConsoleReporter::Finalize();
  std::ostream& out = GetOutputStream();
  PrintStorage(out);
  PrintIni(out);
  out.flush();
}

void TableReporter::PrintStorage(std::ostream& out) const {
  bool header = false;
  for (const Result& result : results_) {
    if (result.name.rfind("storage/", 0) != 0) continue;
    if (!header) {
      out << "\nStorage component, 10 accounts (wall time per call)\n"
          << Pad("operation", 48) << Pad("time", 12) << "allocs/op\n";
      header = true;
    }
    out << Pad(result.name.substr(8), 48);
    if (!result.error.empty()) {
      out << "ERROR: " << result.error << "\n";
      continue;
    }
    out << Pad(Time(result.seconds), 12) << Count(result.allocations) << "\n";
  }
}

void TableReporter::PrintIni(std::ostream& out) const {
  bool header = false;
  for (const Result& result : results_) {
    // Each case is led by our row: "ini/<operation>/<case>/ours".
    const std::string suffix = "/ours";
    const std::string& name = result.name;
    if (name.rfind("ini/", 0) != 0 || name.size() < suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    if (!header) {
      out << "\nINI layer against its peers (wall time per call; ratio = ours / peer; target = "
             "the most the ratio may be)\n"
          << Pad("case", 52) << Pad("library", 18) << Pad("time", 12) << Pad("allocs/op", 11)
          << Pad("ratio", 8) << Pad("target", 8) << "result\n";
      header = true;
    }
    const std::string prefix = name.substr(0, name.size() - suffix.size() + 1);
    const std::string operation = name.substr(4, name.find('/', 4) - 4);
    const std::string caseName =
        operation + " " + prefix.substr(5 + operation.size(), prefix.size() - 6 - operation.size());
    out << Pad(caseName, 52) << Pad("ours", 18);
    if (!result.error.empty()) {
      out << "ERROR: " << result.error << "\n";
      continue;
    }
    out << Pad(Time(result.seconds), 12) << Count(result.allocations) << "\n";
    for (const Result& peer : results_) {
      if (peer.name.rfind(prefix, 0) != 0 || &peer == &result) continue;
      const std::string library = peer.name.substr(prefix.size());
      out << Pad("", 52) << Pad(library, 18);
      if (!peer.error.empty()) {
        out << "ERROR: " << peer.error << "\n";
        continue;
      }
      out << Pad(Time(peer.seconds), 12) << Pad(Count(peer.allocations), 11);
      double ratio = result.seconds / peer.seconds;
      char text[32];
      std::snprintf(text, sizeof text, "%.2f", ratio);
      out << Pad(text, 8);
      for (const Target& target : kTargets) {
        if (operation == target.operation && library == target.peer) {
          std::snprintf(text, sizeof text, "%.2f", target.ratio);
          out << Pad(text, 8) << (ratio <= target.ratio ? "PASS" : "MISS");
        }
      }
      out << "\n";
    }
  }
  if (header) {
    // What each writer promises, to read the write rows with.
    out << "ours: a new file, flushed to disk, renamed over the old one when whole, and the "
           "directory flushed; writers locked out of each other; nothing written when the key "
           "already holds the value.\n"
           "SimpleIni+durable: SimpleIni made to write as ours does (a new file, flushed, "
           "renamed over the old one, the directory flushed; without the lock): the target.\n"
           "SimpleIni: the file truncated and written again in place, never flushed: a crash "
           "can leave half a file; for comparison, no target.\n";
  }
}

}  // namespace bench
}  // namespace kavri

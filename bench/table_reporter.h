// The console output of Google Benchmark, then a table of the results: each
// storage operation against its floor, GetAccountList over large account
// files against reading the file once, the module's load cycle against a
// trivial library's, and the INI layer against its peers; each with the
// ratio, the target (the most the ratio may be) and PASS or MISS. Between
// the first two, what the durability of a save costs on disk: the save with
// its flushes against the same save without them, a ratio with no target.
#ifndef KAVRI_BENCH_TABLE_REPORTER_H_
#define KAVRI_BENCH_TABLE_REPORTER_H_

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kavri {
namespace bench {

class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  struct Result {
    std::string name;
    std::map<std::string, double> counters;
    std::string error;

    // The counter's value, or -1 when the run has none.
    double Counter(const std::string& counter) const;
  };
  const Result* Find(const std::string& name) const;
  // The results whose names begin with `prefix`, in the order they ran.
  std::vector<const Result*> Group(const std::string& prefix) const;
  void PrintStorage(std::ostream& out) const;
  void PrintDurability(std::ostream& out) const;
  void PrintAccountLists(std::ostream& out) const;
  void PrintLoad(std::ostream& out) const;
  void PrintIni(std::ostream& out) const;

  std::vector<Result> results_;
};

}  // namespace bench
}  // namespace kavri

#endif  // KAVRI_BENCH_TABLE_REPORTER_H_

// The console output of Google Benchmark, then a table of the results: the
// storage operations with their allocations per call, and the INI layer next
// to its peers with the ratio ours / peer, the target and PASS or MISS.
#ifndef KAVRI_BENCH_TABLE_REPORTER_H_
#define KAVRI_BENCH_TABLE_REPORTER_H_

#include <benchmark/benchmark.h>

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
    double seconds = 0;      // wall time per call
    double allocations = 0;  // per call; -1 when not counted
    std::string error;
  };
  const Result* Find(const std::string& name) const;
  void PrintStorage(std::ostream& out) const;
  void PrintIni(std::ostream& out) const;

  std::vector<Result> results_;
};

}  // namespace bench
}  // namespace kavri

#endif  // KAVRI_BENCH_TABLE_REPORTER_H_

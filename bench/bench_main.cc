// The benchmark program: the storage operations against their floors and
// what a save's flushes cost, GetAccountList over large account files, the
// module's load cycle and the INI layer against its peers, then the table of
// results.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_files.h"
#include "installation.h"
#include "measure.h"
#include "table_reporter.h"

namespace {

// Where the INI comparison runs: the temporary directory, on disk on most
// systems, and /dev/shm, in memory; the two together show how much of a
// write is the file system's work.
std::vector<kavri::bench::Place> IniPlaces() {
  std::vector<kavri::bench::Place> places = {{"disk", kavri::bench::DefaultScratchParent(), true}};
  std::error_code ignored;
  if (std::filesystem::is_directory("/dev/shm", ignored))
    places.push_back({"memory", "/dev/shm", false});
  return places;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // The proxy password is protected under a per-user key; the benchmark's
  // key goes to a directory of its own, not to the user's.
  kavri::bench::ScratchDirectory config(kavri::bench::DefaultScratchParent(), "config");
  setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
  const kavri::bench::Installation installation;

  kavri::bench::RegisterStorageBenchmarks(installation);
  kavri::bench::RegisterAccountListBenchmarks(installation);
  kavri::bench::RegisterLoadBenchmarks();
  kavri::bench::RegisterIniBenchmarks(IniPlaces());

  kavri::bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

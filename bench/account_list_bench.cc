// GetAccountList over account files of 10 to 100,000 records, each against
// the account file read once (floors::ReadAccountFile), call for call. Saves
// grow the file: every eviction leaves a cleared record behind, so a file
// the module wrote has ten live records at its end and cleared ones before
// them. The worst case is a file whose every record is newer than the ones
// before it, so that each enters the list in turn.
#include <cstdint>
#include <string>
#include <vector>

#include "installation.h"
#include "measure.h"
#include "support/floors.h"

namespace kavri {
namespace bench {

namespace {

enum class Shape { kGrown, kAllLive };

// Numbers far from those of the ten accounts.
constexpr uint32_t kFirstLiveUin = 1000000;

std::string Grown(uint32_t records) {
  return std::string(static_cast<size_t>(records - kAccounts) * 25, '\0') + TenAccounts();
}

std::string AllLive(uint32_t records) {
  std::string file;
  file.reserve(static_cast<size_t>(records) * 25);
  for (uint32_t i = 0; i < records; ++i) {
    file += AccountRecord(kFirstLiveUin + i, 1000000 + i, 0, "");
  }
  return file;
}

void GetAccountList(benchmark::State& state, const Installation& installation, uint32_t records,
                    Shape shape) {
  installation.Reset(shape == Shape::kGrown ? Grown(records) : AllLive(records));
  // The accounts listed in the end, the newest, have a directory and a
  // Config.ini of their own; the others have none.
  const uint32_t listed = shape == Shape::kGrown
                              ? kAccounts
                              : (records < kAccountListCapacity ? records : kAccountListCapacity);
  std::vector<uint32_t> newest;
  if (shape == Shape::kAllLive) {
    for (uint32_t i = records - listed; i < records; ++i) {
      newest.push_back(kFirstLiveUin + i);
      installation.WriteUserConfig(newest.back());
    }
  }
  {
    Component storage;
    const floors::Paths paths(installation.Path());
    AccountList list = {};
    if (!storage.IsValid() || storage->GetAccountList(&list) != 1 || list.Count != listed ||
        (!newest.empty() && list.Entries[0].Uin != newest.back())) {
      state.SkipWithError("the list is not the newest accounts");
    } else {
      Interleave(state,
                 {{"operation", nullptr, [&] { return storage->GetAccountList(&list) == 1; }},
                  {"file read", nullptr, [&] { return floors::ReadAccountFile(paths); }}});
    }
  }
  for (uint32_t uin : newest) RemoveTree(installation.UserDirectory(uin));
}

}  // namespace

void RegisterAccountListBenchmarks(const Installation& installation) {
  const Installation* where = &installation;
  auto add = [where](uint32_t records, Shape shape) {
    std::string name = "accounts/" + std::to_string(records) + " records, " +
                       (shape == Shape::kGrown ? std::to_string(kAccounts) + " live" : "all live");
    benchmark::RegisterBenchmark(name.c_str(),
                                 [where, records, shape](benchmark::State& state) {
                                   GetAccountList(state, *where, records, shape);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  };
  add(kAccounts, Shape::kGrown);
  for (uint32_t records : {1000u, 10000u, 100000u}) {
    add(records, Shape::kGrown);
    add(records, Shape::kAllLive);
  }
}

}  // namespace bench
}  // namespace kavri

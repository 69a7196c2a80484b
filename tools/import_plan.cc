#include "import_plan.h"

#include <algorithm>
#include <cstring>

#include "storage/account_file_record.h"

namespace kavri {
namespace tool {

namespace {

// An account that may remain, with where its record comes from.
struct Candidate {
  AccountInfo info;
  bool fromDocument;
  size_t order;  // its place in the listing, or in the document
};

const AccountInfo* Find(const std::vector<AccountInfo>& accounts, uint32_t number) {
  for (const AccountInfo& info : accounts) {
    if (info.Uin == number) return &info;
  }
  return nullptr;
}

bool SameRecord(const AccountInfo& left, const AccountInfo& right) {
  return left.SaveTime == right.SaveTime && (left.IfIncog != 0) == (right.IfIncog != 0) &&
         left.AccountFlag == right.AccountFlag &&
         memcmp(left.AccountData, right.AccountData, sizeof left.AccountData) == 0;
}

bool HasFlagOrData(const AccountInfo& info) {
  static const uint8_t kNoData[sizeof info.AccountData] = {};
  return info.AccountFlag != 0 || memcmp(info.AccountData, kNoData, sizeof kNoData) != 0;
}

std::vector<Candidate> Candidates(const std::vector<AccountInfo>& installed,
                                  const TransferDocument& document, ImportMode mode) {
  std::vector<Candidate> candidates;
  if (mode == ImportMode::kMerge) {
    for (size_t i = 0; i < installed.size(); ++i) candidates.push_back({installed[i], false, i});
  }
  for (size_t i = 0; i < document.accounts.size(); ++i) {
    const AccountInfo& info = document.accounts[i];
    auto here = std::find_if(candidates.begin(), candidates.end(),
                             [&info](const Candidate& c) { return c.info.Uin == info.Uin; });
    if (here == candidates.end()) {
      candidates.push_back({info, true, i});
    } else if (info.SaveTime > here->info.SaveTime) {
      *here = {info, true, i};
    }
  }
  // Newest first; among equally new ones the installation's first, since
  // keeping them changes nothing, each side in its own order. No two
  // candidates are equal in this order, so a plain sort keeps it.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.info.SaveTime != b.info.SaveTime) return a.info.SaveTime > b.info.SaveTime;
    if (a.fromDocument != b.fromDocument) return !a.fromDocument;
    return a.order < b.order;
  });
  return candidates;
}

}  // namespace

ImportPlan PlanImport(const std::vector<AccountInfo>& installed, uint32_t installedLast,
                      const TransferDocument& document, ImportMode mode) {
  const std::vector<Candidate> candidates = Candidates(installed, document, mode);
  ImportPlan plan;
  std::vector<const Candidate*> toSave;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& candidate = candidates[i];
    const uint32_t number = candidate.info.Uin;
    const AccountInfo* here = Find(installed, number);
    if (i >= kAccountLimit) {
      plan.dropped.push_back({number, here != nullptr});
      continue;
    }
    plan.remaining.push_back(candidate.info);
    if (!candidate.fromDocument || (here != nullptr && SameRecord(*here, candidate.info))) {
      plan.kept.push_back(number);
      continue;
    }
    (here != nullptr ? plan.updated : plan.added).push_back(number);
    toSave.push_back(&candidate);
  }
  for (const AccountInfo& info : installed) {
    if (Find(plan.remaining, info.Uin) == nullptr &&
        std::none_of(plan.dropped.begin(), plan.dropped.end(),
                     [&info](const DroppedAccount& d) { return d.number == info.Uin; })) {
      plan.dropped.push_back({info.Uin, true});
    }
  }
  for (const DroppedAccount& dropped : plan.dropped) {
    if (dropped.savedHere) plan.removals.push_back(dropped.number);
  }
  std::sort(toSave.begin(), toSave.end(),
            [](const Candidate* a, const Candidate* b) { return a->order < b->order; });
  for (const Candidate* candidate : toSave) plan.saves.push_back(candidate->info);

  // The last account: the one named by the installation (when merging) or
  // the document, of the two the one whose record is newer.
  const AccountInfo* lastHere = mode == ImportMode::kMerge && installedLast != 0
                                    ? Find(plan.remaining, installedLast)
                                    : nullptr;
  const AccountInfo* lastThere = document.hasLast ? Find(plan.remaining, document.last) : nullptr;
  const AccountInfo* final = lastThere;
  if (lastHere != nullptr && (lastThere == nullptr || lastHere->SaveTime >= lastThere->SaveTime)) {
    final = lastHere;
  }
  if (plan.saves.empty() && (final == nullptr || final->Uin == installedLast)) {
    plan.last = Find(plan.remaining, installedLast) != nullptr ? installedLast : 0;
    return plan;
  }
  if (final == nullptr) {
    // A save makes its account the last one, and the module has no
    // operation that clears it alone: the account with a flag or data (they
    // are kept for the account saved last only), else the newest.
    auto flagged = std::find_if(plan.remaining.begin(), plan.remaining.end(), HasFlagOrData);
    final = flagged != plan.remaining.end() ? &*flagged : &plan.remaining.front();
    plan.warnings.push_back(
        std::string("no account used last (of ") +
        (mode == ImportMode::kMerge ? "the installation or the document" : "the document") +
        ") remains; " + std::to_string(final->Uin) +
        " is now, as after any save: the module has no operation that clears it alone");
  }
  if (plan.saves.empty() || plan.saves.back().Uin != final->Uin) plan.saves.push_back(*final);
  plan.last = final->Uin;
  for (const AccountInfo& info : plan.remaining) {
    if (info.Uin != final->Uin && HasFlagOrData(info)) {
      plan.warnings.push_back("account " + std::to_string(info.Uin) +
                              "'s flag and data are not kept: the module keeps them for the "
                              "account saved last only");
    }
  }
  return plan;
}

}  // namespace tool
}  // namespace kavri

/*
 * Keeps one verified value per day in a caller-owned map: recording overwrites, lookup demands the
 * same chain, pruning drops what the listing contradicts.
 */
#include "witness/core/state/verified_values.h"

#include <algorithm>

namespace witness {

void recordVerified(verifiedValues& v, std::string_view day, std::string_view chain,
                    const std::vector<rowProblem>& rowProblems) {
  auto it = v.find(day);
  if (it == v.end()) it = v.emplace(std::string(day), verifiedValue{}).first;
  it->second.Chain.assign(chain);
  it->second.RowProblems = rowProblems;
}

const verifiedValue* verifiedAs(const verifiedValues& v, std::string_view day,
                                std::string_view chain) {
  auto it = v.find(day);
  // The pointer aims into v: a later recordVerified for the day changes what it shows, and erasing
  // the entry invalidates it.
  return it != v.end() && it->second.Chain == chain ? &it->second : nullptr;
}

void keepListed(verifiedValues& v, const listedChains& listed) {
  std::erase_if(v, [&](const auto& entry) {
    // The binary search needs listed ascending by Day in byte order; otherwise days still listed
    // could be erased.
    auto at = std::lower_bound(listed.begin(), listed.end(), entry.first,
                               [](const listedChain& a, std::string_view d) { return a.Day < d; });
    return at == listed.end() || at->Day != entry.first || at->Chain != entry.second.Chain;
  });
}

}  // namespace witness

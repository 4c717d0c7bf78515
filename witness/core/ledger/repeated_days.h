// Days a listing names more than once. Each is fetched once a round: its
// later entries are checked from the record fetched for its first, which
// gives the same payload digest, chained from the value before each entry.
// Pure: no I/O.
#pragma once

#include <string_view>
#include <unordered_set>
#include <vector>

#include "witness/core/ledger/cycle_logic.h"
#include "witness/core/ledger/day_check.h"

namespace witness {

// The days the listing names more than once; none for a listing that ascends.
std::unordered_set<std::string_view> repeatedDays(const std::vector<listedChain>& listed,
                                                  bool ascending);

// The check of a repeated entry a, from the check of the day's earlier entry
// and the chain value before a: its digest chained anew, holding when the
// record's own payload hash and a's listed value agree with it; rows and
// totals are only those of a record that holds.
dayCheck repeatCheck(dayCheck earlier, const listedChain& a, std::string_view previous);

}  // namespace witness

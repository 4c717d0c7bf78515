// The chain values a node has verified for days the platform now lists with
// another value than the one witnessed: a rewritten day and the days after
// it. They are kept apart from the witnessed values, which never change, so
// that a rewrite stays reported in every round while the days it changed are
// fetched once: a day listed with a value verified here is taken over like a
// witnessed one. Held for the run. Pure: no I/O.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/ledger/cycle_logic.h"
#include "witness/core/ledger/row_rules.h"

namespace witness {

struct verifiedValue {
  std::string Chain;                  // the value verified (the listed one then)
  std::vector<rowProblem> RowProblems;  // what the day's rows showed
};

using verifiedValues = std::map<std::string, verifiedValue, std::less<>>;

// Records that day, listed with chain, was fetched and verified, its rows
// showing rowProblems.
void recordVerified(verifiedValues& v, std::string_view day, std::string_view chain,
                    const std::vector<rowProblem>& rowProblems);

// What was verified for day, when that was its listed value `chain`; nothing
// otherwise.
const verifiedValue* verifiedAs(const verifiedValues& v, std::string_view day,
                                std::string_view chain);

// Forgets the days the listing no longer shows with their verified value, so
// that what is held never outgrows the listing.
void keepListed(verifiedValues& v, const listedChains& listed);

}  // namespace witness

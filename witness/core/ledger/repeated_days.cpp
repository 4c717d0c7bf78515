/*
 * Finds the days that occur more than once in a listing, and checks a later entry of a day by
 * chaining the digest already computed for an earlier one.
 */
#include "witness/core/ledger/repeated_days.h"

#include "witness/core/crypto/digest.h"

namespace witness {

std::unordered_set<std::string_view> repeatedDays(const std::vector<listedChain>& listed,
                                                  bool ascending) {
  std::unordered_set<std::string_view> once, twice;
  if (ascending) return twice;
  for (const listedChain& a : listed)
    if (!once.insert(a.Day).second) twice.insert(a.Day);
  return twice;
}

dayCheck repeatCheck(dayCheck earlier, const listedChain& a, std::string_view previous) {
  earlier.Previous.assign(previous);
  earlier.Chain = chainValue(previous, earlier.Digest);
  earlier.Holds = earlier.Digest == earlier.PayloadHash && earlier.Chain == a.Chain;
  // The copy may carry row results from an entry that held, so they are emptied when this one does
  // not.
  if (!earlier.Holds) {
    earlier.RowProblems.clear();
    earlier.RowCounts = {};
    earlier.Totals.reset();
  }
  return earlier;
}

}  // namespace witness

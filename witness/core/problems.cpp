/*
 * Renders problem records as the texts users see, joining the fixed wording with each record's day
 * and detail.
 */
#include "witness/core/problems.h"

namespace witness {

// Written as an exclusion: a kind added later counts as a ledger problem unless it is named here
// too.
bool isLedgerKind(problemKind k) { return k != problemKind::dayFetchFailed; }

std::string problemText(const problem& p) {
  switch (p.Kind) {
    case problemKind::vanished: return std::string(kVanished) + p.Day;
    case problemKind::changed: return std::string(kChanged) + p.Day;
    case problemKind::conflict: return std::string(kConflict) + p.Day;
    case problemKind::chainMismatch: return p.Day + std::string(kChainMismatch);
    case problemKind::row: return p.Day + ": " + p.Detail;
    case problemKind::dayFetchFailed: return std::string(kFetchFailed) + p.Detail;
    case problemKind::withheld:
      return std::string(kWithheldBefore) + p.Day + std::string(kWithheldAfter) + p.Detail;
  }
  // Reached only by a value outside the enum, since each named kind returns above.
  return {};
}

std::vector<std::string> problemTexts(const std::vector<problem>& problems) {
  std::vector<std::string> texts;
  texts.reserve(problems.size());
  for (const problem& p : problems) texts.push_back(problemText(p));
  return texts;
}

}  // namespace witness

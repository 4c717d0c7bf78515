// The recheck of an archived record in an evidence folder: the record this
// node kept when it witnessed a day that the platform has since rewritten.
// Its payload digest, and its chain value computed from the saved listing's
// anchor before the day, must give the chain value the node witnessed; the
// current record is then compared with it row by row. The node's own archive
// says this, so it stays a claim of the node's record, but it comes with the
// bytes, which anyone can hold against another witness's archive.
// Pure: no I/O, no clock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "witness/core/evidence/archived_index.h"

namespace witness {

struct archivedCheckInput {
  archivedEntry Entry;
  std::string ArchivedBody;
  std::string CurrentBody;
  // The chain value of the saved listing's anchor before the day (the initial
  // value for the first day) and that anchor's day; nothing when the listing
  // does not name the day.
  std::optional<std::string> ListedPrevious;
  std::string ListedDayBefore;
  std::optional<std::string> Witnessed;  // what witnessed.json remembers for the day
};

struct archivedCheckResult {
  bool GivesWitnessed = false;  // digest and chain value give the witnessed value
  std::vector<std::string> Lines;
};

archivedCheckResult checkArchived(archivedCheckInput in);

}  // namespace witness

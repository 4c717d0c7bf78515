// The check of one day record, the same for the node's walk and for a
// recheck of saved bytes: the payload digest recomputed from the canonical
// form, the chain value from the one before, and, when both hold, the row
// rules with the row counts and settlement totals the node shows. The one
// place that chooses between the two checkers: the reader's, over a bound
// record, and the one on canonical bytes (canonical_check.h).
// Pure: no I/O, no clock.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "witness/core/ledger/day_result.h"
#include "witness/core/fast/laid_out_runner.h"
#include "witness/core/ledger/records.h"

namespace witness {

struct canonicalScan;

// The reader's check: a bound day record from the chain value `previous`,
// against the chain value `listed` for its day when one is given.
dayCheck checkDay(const dayRecord& rec, std::string_view previous,
                  std::optional<std::string_view> listed);

// Reads body as a day record (first JSON value, the record's binding rules)
// and checks it as checkDay does. A record whose payload is already in its
// canonical form is checked as its bytes stand (canonical_check.h), which
// gives the same check; any other is read. `scanned`, when given, has seen
// every byte of body as it arrived: its scan is finished here, not made
// again, and a record it did not take goes to the reader at once.
// body is read in place: on success it holds the same bytes again, on failure
// it is consumed. Fails with the reader's or binder's description.
// A record in another form is read part by part (laid_out_day.h), its runs
// given to `runner`, and only one this leaves to the reader is read whole.
std::expected<dayCheck, std::string> checkDayText(std::string& body, std::string_view previous,
                                                  std::optional<std::string_view> listed,
                                                  canonicalScan* scanned = nullptr,
                                                  const laidOutRunner& runner = runInTurn);

}  // namespace witness

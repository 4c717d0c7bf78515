// The check of one day record, the same for the node's walk and for a
// recheck of saved bytes: the payload digest recomputed from the canonical
// form, the chain value from the one before, and, when both hold, the row
// rules with the row counts and settlement totals the node shows.
// Pure: no I/O, no clock.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/laid_out_runner.h"
#include "witness/core/records.h"
#include "witness/core/row_rules.h"

namespace witness {

struct dayCheck {
  std::string Digest;       // payload digest recomputed from the canonical form
  std::string PayloadHash;  // what the record itself claims
  std::string Previous;     // chain value the computation started from
  std::string Chain;        // chainValue(Previous, Digest)
  // The record's digest is its own and its chain value the listed one (or,
  // with nothing listed to compare, the digest alone holds). The rest of the
  // record is looked at only then.
  bool Holds = false;
  std::vector<rowProblem> RowProblems;  // what the row rules found, in order
  std::array<std::size_t, 3> RowCounts{};  // merchant, rider and voucher rows
  // merchant_net, rider_amount and platform_commission, when the payload's
  // totals is an object.
  std::optional<std::array<double, 3>> Totals;
};

// Checks a bound day record from the chain value `previous`, against the
// chain value `listed` for its day when one is given.
dayCheck checkDay(const dayRecord& rec, std::string_view previous,
                  std::optional<std::string_view> listed);

// Reads body as a day record (first JSON value, the record's binding rules)
// and checks it. A payload already in canonical form is checked as it stands
// (checkCanonicalDay) unless canonicalFirst is false (it was tried already).
// body is read in place: on success it holds the same bytes again, on failure
// it is consumed. Fails with the reader's or binder's description.
// A record in another form is read part by part (laid_out_day.h), its runs
// given to `runner`.
std::expected<dayCheck, std::string> checkDayText(std::string& body, std::string_view previous,
                                                  std::optional<std::string_view> listed,
                                                  bool canonicalFirst = true,
                                                  const laidOutRunner& runner = runInTurn);

}  // namespace witness

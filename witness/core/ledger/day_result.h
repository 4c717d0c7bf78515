// What the check of one day record finds, whichever checker made it (the
// reader's, day_check.h, or the one on canonical bytes, canonical_check.h),
// and the one rule that says whether a day holds. Pure: no I/O, no clock.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/ledger/row_rules.h"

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

// The chain part of a day's check, from the payload digest recomputed and the
// record's own claim: the chain value from `previous`, and whether the day
// holds (Holds), against the chain value `listed` for the day when one is
// given. Every checker decides Holds here and looks at the rows only when it
// is true.
dayCheck chainCheck(std::string digest, std::string payloadHash, std::string_view previous,
                    std::optional<std::string_view> listed);

}  // namespace witness

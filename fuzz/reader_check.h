// What the day checks' fuzz targets hold their fast paths against: the
// reader's check of a record body (read, bound, written canonically), and
// the one comparison of two checks. Aborts on a difference.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "witness/core/ledger/day_check.h"
#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/ledger/records.h"

namespace witness {

inline const std::string kFuzzPrev(kInitialChainValue);

inline void check(bool ok) {
  if (!ok) std::abort();
}

// The reader's check of body from kFuzzPrev, nothing listed; nothing when it
// does not read or bind.
inline std::optional<dayCheck> readerCheck(const std::string& body) {
  auto doc = readJSON(body, readMode::firstValue);
  if (!doc) return std::nullopt;
  auto rec = bindDayRecord(std::move(*doc));
  if (!rec) return std::nullopt;
  return checkDay(*rec, kFuzzPrev, std::nullopt);
}

inline bool same(const dayCheck& a, const dayCheck& b) {
  return a.Digest == b.Digest && a.PayloadHash == b.PayloadHash && a.Chain == b.Chain &&
         a.Holds == b.Holds && a.RowProblems == b.RowProblems && a.RowCounts == b.RowCounts &&
         a.Totals == b.Totals;
}

}  // namespace witness

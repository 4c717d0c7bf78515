#include "witness/core/fast/canonical_check.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "witness/core/fast/canonical_scan_state.h"
#include "witness/core/fast/day_layout.h"
#include "witness/core/crypto/digest.h"

// The end of a scan: the layout and the check of the whole record, and the
// check of a body that is here whole.

namespace witness {

std::optional<dayLayout> layoutOfScanned(canonicalScan& scan, std::string_view body) {
  canonicalScanState& s = *scan.state;
  if (!s.failed) return layoutDay(body);
  return finishLayout(s.layout, body);
}

std::optional<dayCheck> finishCanonical(canonicalScan& scan, std::string_view body,
                                        std::string_view previous,
                                        std::optional<std::string_view> listed) {
  scanCanonical(scan, body);
  canonicalScanState& s = *scan.state;
  hashKnown(s, body);
  if (s.failed || !s.done || !s.sawPayload || !s.payloadHash) return std::nullopt;
  dayCheck c = chainCheck(sha256FinishHex(*s.hash), std::move(*s.payloadHash), previous, listed);
  if (!c.Holds) return c;
  for (auto& kind : s.problems)
    for (rowProblem& p : kind) c.RowProblems.push_back(std::move(p));
  c.RowCounts = s.rowCounts;
  c.Totals = s.totals;
  return c;
}

void scanWhole(canonicalScan& scan, std::string_view body) {
  const canonicalScanState& s = *scan.state;
  // In steps, so each piece is hashed while it is still in the cache.
  constexpr std::size_t kStep = std::size_t{64} << 10;
  for (std::size_t n = kStep; n < body.size() && !s.failed && !s.done; n += kStep)
    scanCanonical(scan, body.substr(0, n));
}

std::optional<dayCheck> checkCanonicalDay(std::string_view body, std::string_view previous,
                                          std::optional<std::string_view> listed) {
  canonicalScan scan;
  scanWhole(scan, body);
  return finishCanonical(scan, body, previous, listed);
}

}  // namespace witness

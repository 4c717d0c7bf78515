/*
 * Counts failed cycles into at most one alarm per outage, and writes and reads that count as one
 * fixed line of text. countVerdict changes the count in place, so the caller must keep the same
 * outageCount from cycle to cycle.
 */
#include "witness/core/outage.h"

#include <charconv>

namespace witness {

bool isOutage(verdictKind k) {
  return k == verdictKind::listingFailure || k == verdictKind::dayFetchFailure;
}

outageSignal countVerdict(outageCount& c, verdictKind k) {
  if (!isOutage(k)) {
    // Read before the reset clears it, or no recovery would ever be signalled.
    bool alarmed = c.Alarmed;
    c = {};
    // A ledger verdict after the outage runs the alarm command for itself.
    return alarmed && k == verdictKind::clean ? outageSignal::recovered : outageSignal::none;
  }
  // The count stops at 3 and cannot overflow; on a fourth failure Alarmed keeps the signal at
  // none.
  if (c.Failures < kOutageAlarmCycles) ++c.Failures;
  if (c.Failures < kOutageAlarmCycles || c.Alarmed) return outageSignal::none;
  c.Alarmed = true;
  return outageSignal::outage;
}

std::string encodeOutage(const outageCount& c) {
  return "{\"failures\":" + std::to_string(c.Failures) +
         ",\"alarmed\":" + (c.Alarmed ? "true" : "false") + "}";
}

std::optional<outageCount> decodeOutage(std::string_view text) {
  constexpr std::string_view head = "{\"failures\":";
  if (!text.starts_with(head)) return std::nullopt;
  text.remove_prefix(head.size());
  outageCount c;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), c.Failures);
  if (ec != std::errc() || c.Failures < 0) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(p - text.data()));
  if (text == ",\"alarmed\":true}") {
    c.Alarmed = true;
  } else if (text != ",\"alarmed\":false}") {
    return std::nullopt;
  }
  return c;
}

}  // namespace witness

/*
 * Turns a run of cycle verdicts into at most one alarm and one recovery per outage, and stores the
 * count as JSON between runs. countVerdict changes the count in place and reads the Alarmed flag
 * to stay quiet after the first alarm. The withheld day travels through the same text but plays no
 * part in that decision.
 */
#include "witness/core/state/outage.h"

#include <charconv>

#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"

namespace witness {

bool isOutage(verdictKind k) {
  return k == verdictKind::listingFailure || k == verdictKind::dayFetchFailure;
}

outageSignal countVerdict(outageCount& c, verdictKind k) {
  if (!isOutage(k)) {
    // Read before the reset below, since the return value still depends on it.
    bool alarmed = c.Alarmed;
    // (The day withheld is counted by the walk, not here.)
    c.Failures = 0;
    c.Alarmed = false;
    // A ledger verdict after the outage runs the alarm command for itself.
    return alarmed && k == verdictKind::clean ? outageSignal::recovered : outageSignal::none;
  }
  // The count stops at the threshold, so a long outage cannot overflow it; from there Alarmed
  // alone separates the third failure (outage) from the fourth (none).
  if (c.Failures < kOutageAlarmCycles) ++c.Failures;
  if (c.Failures < kOutageAlarmCycles || c.Alarmed) return outageSignal::none;
  c.Alarmed = true;
  return outageSignal::outage;
}

std::string encodeOutage(const outageCount& c) {
  std::string out = "{\"failures\":" + std::to_string(c.Failures) +
                    ",\"alarmed\":" + (c.Alarmed ? "true" : "false");
  if (c.Withheld.Rounds > 0) {
    out += ",\"withheld\":{\"day\":";
    writeJSONString(out, c.Withheld.Day, false);
    out += ",\"rounds\":" + std::to_string(c.Withheld.Rounds) + "}";
  }
  return out + "}";
}

std::optional<outageCount> decodeOutage(std::string_view text) {
  auto doc = readJSON(std::string(text), readMode::wholeText);
  if (!doc) return std::nullopt;
  jsonValue root = rootOf(*doc);
  if (!root.isObject()) return std::nullopt;
  auto wholeNumber = [](jsonValue v, int& into) {
    // The range is tested before the cast, as converting a double that int cannot hold is
    // undefined. 1.5 casts to 1, differs and is refused.
    if (!v.valid() || !v.isNumber() || v.number() < 0 || v.number() > 1e9 ||
        v.number() != static_cast<double>(static_cast<int>(v.number())))
      return false;
    into = static_cast<int>(v.number());
    return true;
  };
  outageCount c;
  jsonValue alarmed = root.find("alarmed");
  if (!wholeNumber(root.find("failures"), c.Failures) || !alarmed.valid() || !alarmed.isBool())
    return std::nullopt;
  c.Alarmed = alarmed.boolean();
  // An absent member leaves the default count, but a malformed one rejects the whole text.
  if (jsonValue w = root.find("withheld"); w.valid()) {
    if (!w.isObject()) return std::nullopt;
    jsonValue day = w.find("day");
    if (!day.valid() || !day.isString() || !wholeNumber(w.find("rounds"), c.Withheld.Rounds))
      return std::nullopt;
    c.Withheld.Day.assign(day.text());
  }
  return c;
}

}  // namespace witness

// How long the platform has been out of reach: the count of cycles in a row
// that could not list or fetch, kept beside the state so that it carries
// across --once runs, and what the owner's alarm command hears of it: once
// when an outage has lasted kOutageAlarmCycles cycles, and once more when a
// cycle next completes. Pure: no I/O.
#pragma once

#include <optional>
#include <string>

#include "witness/core/ledger/problems.h"
#include "witness/core/ledger/withheld_day.h"

namespace witness {

inline constexpr int kOutageAlarmCycles = 3;

struct outageCount {
  int Failures = 0;      // cycles in a row that could not list or fetch
  bool Alarmed = false;  // the alarm command ran for this outage
  withheldCount Withheld;  // the day the platform lists and has not given
  bool operator==(const outageCount&) const = default;
};

enum class outageSignal { none, outage, recovered };

// Counts a cycle's verdict and says whether the alarm command runs for the
// outage: for a failure to list or fetch, "outage" once the count reaches
// kOutageAlarmCycles; for a clean cycle after that alarm, "recovered". Any
// completed cycle ends the outage; a ledger verdict's own alarm then tells
// the owner that the platform answers again.
outageSignal countVerdict(outageCount& c, verdictKind k);

// True for the verdicts that are only a failure to reach the platform.
bool isOutage(verdictKind k);

// The file's text: {"failures":N,"alarmed":true|false}, with
// ,"withheld":{"day":"…","rounds":N} before the brace while a day is counted.
std::string encodeOutage(const outageCount& c);
// Nothing when the text is not one JSON object with those members (others
// are passed over): a damaged file counts from zero.
std::optional<outageCount> decodeOutage(std::string_view text);

}  // namespace witness

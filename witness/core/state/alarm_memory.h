// What the alarm has told the owner, kept beside the state so that it
// carries across restarts and --once runs: each ledger finding (kind and
// day) is told once a local calendar day, or again after the repeat the
// owner set; and once the findings of earlier rounds no longer show, a clean
// round tells that once. Pure: no I/O, no clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/evidence/evidence_plan.h"
#include "witness/core/ledger/problems.h"

namespace witness {

inline constexpr std::string_view kAlarmFileName = "witness-alarm.json";

struct alarmMemory {
  std::string Date;               // the local day (YYYYMMDD) that Told belongs to
  std::vector<findingKey> Told;   // the findings told on that day, sorted
  std::int64_t LastTold = 0;      // Unix seconds of the last telling
  // The problem texts of the last ledger verdict, while its findings stand;
  // empty once a round was clean.
  std::vector<std::string> Standing;
  bool operator==(const alarmMemory&) const = default;
};

// What a verdict calls for.
struct alarmStep {
  bool Tell = false;       // a ledger verdict: run the alarm command, ring, flash
  bool Recovered = false;  // a clean round after ledger findings: say so, once
  std::vector<std::string> Gone;  // Recovered: the findings that no longer show
};

// Decides for a verdict of kind k with its problems, on local day `today`
// (YYYYMMDD) at Unix second `now`, and notes it in m. A ledger verdict is
// told when one of its findings was not told today, or when repeatMinutes is
// above 0 and that long has passed since the last telling. A failure to
// reach the platform changes nothing: findings stand until a round is clean.
alarmStep decideAlarm(alarmMemory& m, verdictKind k, const std::vector<problem>& problems,
                      std::string_view today, std::int64_t now, std::uint64_t repeatMinutes);

// The file's text, compact JSON with a final line feed, and back; nothing
// when the text is not such a file (a damaged file is an empty memory: at
// worst a finding is told once more).
std::string encodeAlarmMemory(const alarmMemory& m);
std::optional<alarmMemory> decodeAlarmMemory(std::string text);

}  // namespace witness

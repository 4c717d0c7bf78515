// What follows a verdict: the evidence folder for a ledger problem, the dim
// line that shows where it went, and the owner's alarm command
// (WITNESS_ALARM_COMMAND), which learns the verdict from its environment. It
// runs for every ledger verdict; for a failure to reach the platform only
// once an outage has lasted three cycles in a row, once per outage, and once
// more ("recovered") when a cycle next completes clean.
#pragma once

#include <cstdint>
#include <string>

#include "witness/core/outage.h"
#include "witness/node/cycle.h"
#include "witness/node/evidence_recorder.h"
#include "witness/node/output.h"
#include "witness/node/settings.h"
#include "witness/platform/command.h"

namespace witness {

// The alarm command runs at most this long.
inline constexpr int kAlarmCommandSeconds = 60;
// WITNESS_MESSAGE holds at most this many bytes of the findings.
inline constexpr std::size_t kAlarmMessageLimit = 16000;

// The alarm command's environment: WITNESS_VERDICT ("ledger" for ledger
// problems, "connection" for a failure to list or fetch, "recovered" for a
// clean cycle after an outage), WITNESS_MESSAGE
// (every problem joined by "; ", cut at a character boundary to
// kAlarmMessageLimit bytes, or the failure's message) and WITNESS_EVIDENCE
// (the folder, or empty).
envVars alarmEnvironment(const cycleResult& r, const std::string& evidenceFolder);

// After the verdict is shown: counts it toward an outage (saving the count
// to config.outagePath when it changes), saves the evidence of a ledger
// verdict and says where, and starts the alarm command when one is set and
// the verdict calls for it. Every failure is silent.
void followVerdict(const outputSink& out, const evidenceRecorder& rec, const cycleResult& r,
                   const settings& config, outageCount& outage, std::int64_t verdictTime);

}  // namespace witness

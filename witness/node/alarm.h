// What follows an alarm verdict: the evidence folder for a ledger problem,
// the dim line that shows where it went, and the owner's alarm command
// (WITNESS_ALARM_COMMAND), which learns the verdict from its environment.
#pragma once

#include <cstdint>
#include <string>

#include "witness/node/cycle.h"
#include "witness/node/evidence_recorder.h"
#include "witness/node/output.h"
#include "witness/platform/command.h"

namespace witness {

// The alarm command runs at most this long.
inline constexpr int kAlarmCommandSeconds = 60;
// WITNESS_MESSAGE holds at most this many bytes of the findings.
inline constexpr std::size_t kAlarmMessageLimit = 16000;

// The alarm command's environment: WITNESS_VERDICT ("ledger" for ledger
// problems, "connection" for a failure to list or fetch), WITNESS_MESSAGE
// (every problem joined by "; ", cut at a character boundary to
// kAlarmMessageLimit bytes, or the failure's message) and WITNESS_EVIDENCE
// (the folder, or empty).
envVars alarmEnvironment(const cycleResult& r, const std::string& evidenceFolder);

// After the alarm block: saves the evidence of a ledger verdict, says where,
// and starts the alarm command when one is set. Every failure is silent.
void followAlarm(const outputSink& out, const evidenceRecorder& rec, const cycleResult& r,
                 const std::string& baseURL, std::int64_t verdictTime);

}  // namespace witness

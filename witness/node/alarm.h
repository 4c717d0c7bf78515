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
// kAlarmMessageLimit bytes, or the failure's message), WITNESS_EVIDENCE
// (the folder that holds the evidence, or empty) and WITNESS_EVIDENCE_ERROR
// (why no folder holds it, or empty).
envVars alarmEnvironment(const cycleResult& r, const std::string& evidenceFolder,
                         const std::string& evidenceError = {});

// After the alarm block: saves the evidence of a ledger verdict and says
// where it is ("  证据已保存: ", or "  证据(今天已保存): " for a folder saved
// earlier today) or why none was saved ("  证据未保存: "), then starts the
// alarm command when one is set. A failure of the command is silent.
void followAlarm(const outputSink& out, const evidenceRecorder& rec, const cycleResult& r,
                 const std::string& baseURL, std::int64_t verdictTime);

}  // namespace witness

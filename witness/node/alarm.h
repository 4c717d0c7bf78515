// What follows a verdict: for ledger problems, the evidence folder, the dim
// line that shows where it went, and the owner's alarm command
// (WITNESS_ALARM_COMMAND); for a failure to reach the platform, the alarm
// command only once an outage has lasted three cycles in a row, once per
// outage, and once more ("recovered") when a cycle next completes clean; for
// a green verdict, the owner's ok command (WITNESS_OK_COMMAND). Commands learn
// the verdict from their environment, and one that fails to start, exits
// non-zero or is ended at its limit is told in one dim line.
#pragma once

#include <cstdint>
#include <string>

#include "witness/core/state/alarm_memory.h"
#include "witness/core/state/outage.h"
#include "witness/node/cycle.h"
#include "witness/node/evidence_recorder.h"
#include "witness/node/output.h"
#include "witness/node/settings.h"
#include "witness/platform/command.h"

namespace witness {

// A command runs at most this long.
inline constexpr int kAlarmCommandSeconds = 60;
// WITNESS_MESSAGE holds at most this many bytes of the findings.
inline constexpr std::size_t kAlarmMessageLimit = 16000;

// The alarm command's environment: WITNESS_VERDICT ("ledger" for ledger
// problems, "connection" for a failure to list or fetch, "recovered" for a
// clean cycle after an outage), WITNESS_MESSAGE (every problem joined by
// "; ", or the verdict's message, as the console shows it: passwords in URLs
// masked, control characters escaped; cut at a character boundary to
// kAlarmMessageLimit bytes), WITNESS_EVIDENCE (the folder that holds the
// evidence, or empty) and WITNESS_EVIDENCE_ERROR (why no folder holds it, or
// empty).
envVars alarmEnvironment(const cycleResult& r, const std::string& evidenceFolder,
                         const std::string& evidenceError = {});

// The line under an evidence folder's line: what to do with the folder.
inline constexpr std::string_view kPublishEvidence =
    "  把这个文件夹压缩成 zip,连同截图一起公开;任何人都能用 witness-verify 离线复核它";

// Before the verdict is shown: decides whether the alarm is told (a ledger
// finding not told today, or the repeat of WITNESS_ALARM_REPEAT_MINUTES is
// due) or the end of earlier findings is, and saves the memory to
// config.alarmPath when it changed.
alarmStep noteVerdict(alarmMemory& memory, const cycleResult& r, const settings& config,
                      std::int64_t verdictTime);

// After the verdict is shown: counts it toward an outage (saving the count
// to config.outagePath when it changes); starts the ok command after a green
// verdict; after a green verdict that ends earlier findings, says so in one
// green line and starts the alarm command with "recovered"; saves the
// evidence of a ledger verdict and says where it is ("  证据已保存: ",
// "  证据已保存(部分记录未保存,见 finding.txt): " when records were left out,
// or "  证据(今天已保存): " for a folder saved earlier today) and what to do
// with it, or why none was saved ("  证据未保存: "); and starts the alarm
// command when one is set and the verdict calls for it (step.Tell, or an
// outage's signal).
void followVerdict(const outputSink& out, const evidenceRecorder& rec, const cycleResult& r,
                   const settings& config, outageCount& outage, const alarmStep& step,
                   std::int64_t verdictTime);

// After a green verdict: starts the ok command when one is set, with
// WITNESS_VERDICT "ok" and the verdict's text in WITNESS_MESSAGE.
void followSuccess(const outputSink& out, const cycleResult& r, const settings& config);

// Starts the alarm command, when one is set, with WITNESS_VERDICT verdict,
// WITNESS_MESSAGE message (as the console shows it, cut as above),
// WITNESS_EVIDENCE and WITNESS_EVIDENCE_ERROR; a command that cannot start is
// told in one dim line. True when none is set or it started.
bool startAlarmCommand(const outputSink& out, const settings& config, std::string_view verdict,
                       std::string_view message, const std::string& evidenceFolder,
                       const std::string& evidenceError);

// The dim line for a command that did not go well, empty when it did.
std::string commandOutcomeText(commandSlot slot, const commandOutcome& o);

// Tells, in a dim line each, of the commands that have ended badly since the
// last look. With `wait`, first waits for the running ones to end, or for a
// stop request, which leaves them running.
void reportCommands(const outputSink& out, bool wait);

// witness --test-alarm: runs the alarm command with a sample verdict
// (WITNESS_VERDICT "test"), waits for it and prints whether it started, its
// exit status and whether it hit the limit. Returns the exit status: 0 when
// it started and exited 0 within the limit, 1 otherwise, 2 without a command.
int testAlarm(const settings& config);

}  // namespace witness

#include "witness/node/alarm.h"

#include "witness/core/format.h"
#include "witness/core/utf8_chunk.h"
#include "witness/node/config.h"
#include "witness/node/evidence.h"
#include "witness/platform/environment.h"

namespace witness {

envVars alarmEnvironment(const cycleResult& r, const std::string& evidenceFolder,
                         const std::string& evidenceError) {
  bool ledger = r.Kind == verdictKind::ledgerProblems;
  std::string text;
  if (ledger) {
    for (std::size_t i = 0; i < r.Problems.size() && text.size() <= kAlarmMessageLimit; ++i) {
      if (i > 0) text += "; ";
      text += problemText(r.Problems[i]);
    }
  } else {
    text = r.message;
  }
  text.resize(utf8ChunkLength(text, kAlarmMessageLimit));
  // A NUL would end the variable early on every system.
  std::erase(text, '\0');
  return {{"WITNESS_VERDICT", ledger ? "ledger" : "connection"},
          {"WITNESS_MESSAGE", text},
          {"WITNESS_EVIDENCE", evidenceFolder},
          {"WITNESS_EVIDENCE_ERROR", evidenceError}};
}

void followAlarm(const outputSink& out, const evidenceRecorder& rec, const cycleResult& r,
                 const std::string& baseURL, std::int64_t verdictTime) {
  evidenceOutcome saved;
  if (r.Kind == verdictKind::ledgerProblems) {
    saved = saveEvidence(rec, baseURL, verdictTime, evidenceRoot());
    if (!saved.Error.empty()) {
      say(out, kDim, "  证据未保存: %s", {saved.Error});
    } else if (saved.SavedEarlier) {
      say(out, kDim, "  证据(今天已保存): %s", {saved.Folder});
    } else {
      say(out, kDim, "  证据已保存: %s", {saved.Folder});
    }
  }
  std::string command = getEnv("WITNESS_ALARM_COMMAND").value_or("");
  if (command.empty()) return;
  (void)startCommand(command, alarmEnvironment(r, saved.Folder, saved.Error),
                     std::chrono::seconds(kAlarmCommandSeconds));
}

}  // namespace witness

#include "witness/node/alarm.h"

#include "witness/core/format.h"
#include "witness/core/utf8_chunk.h"
#include "witness/node/config.h"
#include "witness/node/evidence.h"
#include "witness/platform/environment.h"

namespace witness {

envVars alarmEnvironment(const cycleResult& r, const std::string& evidenceFolder) {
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
          {"WITNESS_EVIDENCE", evidenceFolder}};
}

void followAlarm(const outputSink& out, const evidenceRecorder& rec, const cycleResult& r,
                 const std::string& baseURL, std::int64_t verdictTime) {
  std::string folder;
  if (r.Kind == verdictKind::ledgerProblems)
    folder = saveEvidence(rec, baseURL, verdictTime, evidenceRoot());
  if (!folder.empty()) say(out, kDim, "  证据已保存: %s", {folder});
  std::string command = getEnv("WITNESS_ALARM_COMMAND").value_or("");
  if (command.empty()) return;
  (void)startCommand(command, alarmEnvironment(r, folder),
                     std::chrono::seconds(kAlarmCommandSeconds));
}

}  // namespace witness

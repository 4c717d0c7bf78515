#include "witness/node/alarm.h"

#include "witness/core/format.h"
#include "witness/core/utf8_chunk.h"
#include "witness/node/config.h"
#include "witness/node/evidence.h"
#include "witness/node/node_files.h"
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
  const char* verdict = ledger ? "ledger" : r.Kind == verdictKind::clean ? "recovered" : "connection";
  return {{"WITNESS_VERDICT", verdict},
          {"WITNESS_MESSAGE", text},
          {"WITNESS_EVIDENCE", evidenceFolder}};
}

void followVerdict(const outputSink& out, const evidenceRecorder& rec, const cycleResult& r,
                   const settings& config, outageCount& outage, std::int64_t verdictTime) {
  const outageCount before = outage;
  const outageSignal signal = countVerdict(outage, r.Kind);
  if (outage != before) (void)saveOutage(outage, config.outagePath);
  const bool ledger = r.Kind == verdictKind::ledgerProblems;
  if (!ledger && signal == outageSignal::none) return;
  std::string folder;
  if (ledger) folder = saveEvidence(rec, config.baseURL, verdictTime, evidenceRoot());
  if (!folder.empty()) say(out, kDim, "  证据已保存: %s", {folder});
  std::string command = getEnv("WITNESS_ALARM_COMMAND").value_or("");
  if (command.empty()) return;
  (void)startCommand(command, alarmEnvironment(r, folder),
                     std::chrono::seconds(kAlarmCommandSeconds));
}

}  // namespace witness

#include "witness/node/alarm.h"

#include "witness/core/format.h"
#include "witness/node/config.h"
#include "witness/node/evidence.h"
#include "witness/platform/environment.h"

namespace witness {

envVars alarmEnvironment(const evidenceRecorder& r, const std::string& message,
                         const std::string& evidenceFolder) {
  bool ledger = isLedgerProblem(message);
  std::string text;
  if (ledger && !r.Problems.empty()) {
    for (std::size_t i = 0; i < r.Problems.size() && text.size() <= kAlarmMessageLimit; ++i) {
      if (i > 0) text += "; ";
      text += r.Problems[i];
    }
  } else {
    text = message;
  }
  if (text.size() > kAlarmMessageLimit) {
    std::size_t cut = kAlarmMessageLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  // A NUL would end the variable early on every system.
  std::erase(text, '\0');
  return {{"WITNESS_VERDICT", ledger ? "ledger" : "connection"},
          {"WITNESS_MESSAGE", text},
          {"WITNESS_EVIDENCE", evidenceFolder}};
}

void followAlarm(const outputSink& out, const evidenceRecorder& r, const std::string& message,
                 const std::string& baseURL, std::int64_t verdictTime) {
  std::string folder;
  if (isLedgerProblem(message)) folder = saveEvidence(r, baseURL, verdictTime, evidenceRoot());
  if (!folder.empty()) say(out, kDim, "  证据已保存: %s", {folder});
  std::string command = getEnv("WITNESS_ALARM_COMMAND").value_or("");
  if (command.empty()) return;
  (void)startCommand(command, alarmEnvironment(r, message, folder),
                     std::chrono::seconds(kAlarmCommandSeconds));
}

}  // namespace witness

#include "witness/node/alarm.h"

#include "witness/core/texts/format.h"
#include "witness/core/texts/redact.h"
#include "witness/core/ledger/cycle_logic.h"
#include "witness/core/texts/time_text.h"
#include "witness/core/fast/utf8_chunk.h"
#include "witness/node/config.h"
#include "witness/node/evidence.h"
#include "witness/node/node_files.h"
#include "witness/platform/clock.h"
#include "witness/platform/console.h"
#include "witness/platform/environment.h"
#include "witness/platform/files.h"
#include "witness/platform/stop.h"

namespace witness {
namespace {

// A text as the console shows it, cut for a variable.
std::string shownText(std::string_view text) {
  // Escaping can lengthen the text, so the cut comes last and the limit holds for what the
  // variable receives. The cut length is never more than the size, so resize only shrinks.
  std::string s = terminalSafe(maskUrlPasswords(text));
  s.resize(utf8ChunkLength(s, kAlarmMessageLimit));
  return s;
}

std::string_view commandName(commandSlot slot) {
  return slot == commandSlot::alarm ? "报警命令" : "报平安命令";
}

bool startSaying(const outputSink& out, commandSlot slot, const std::string& command,
                 const envVars& env) {
  std::string err = startCommand(slot, command, env, std::chrono::seconds(kAlarmCommandSeconds));
  if (!err.empty()) say(out, kDim, "  %s无法启动: %s", {commandName(slot), err});
  return err.empty();
}

}  // namespace

envVars alarmEnvironment(const cycleResult& r, const std::string& evidenceFolder,
                         const std::string& evidenceError) {
  bool ledger = r.Kind == verdictKind::ledgerProblems;
  std::string text;
  if (ledger) {
    // Stops once the text is past the limit, since shownText cuts it there anyway.
    for (std::size_t i = 0; i < r.Problems.size() && text.size() <= kAlarmMessageLimit; ++i) {
      if (i > 0) text += "; ";
      text += problemText(r.Problems[i]);
    }
  } else {
    text = r.message;
  }
  // Clean means recovered here because followVerdict gets this far with a clean result only when
  // the outage count gave a signal.
  const char* verdict = ledger ? "ledger" : r.Kind == verdictKind::clean ? "recovered" : "connection";
  return {{"WITNESS_VERDICT", verdict},
          {"WITNESS_MESSAGE", shownText(text)},
          {"WITNESS_EVIDENCE", evidenceFolder},
          {"WITNESS_EVIDENCE_ERROR", evidenceError}};
}

alarmStep noteVerdict(alarmMemory& memory, const cycleResult& r, const settings& config,
                      std::int64_t verdictTime) {
  const alarmMemory before = memory;
  const std::string today = compactStamp(localAt(verdictTime)).substr(0, 8);
  alarmStep step = decideAlarm(memory, r.Kind, r.Problems, today, verdictTime,
                               config.alarmRepeatMinutes);
  if (memory != before) (void)replaceFile(config.alarmPath, encodeAlarmMemory(memory));
  return step;
}

void followVerdict(const outputSink& out, const evidenceRecorder& rec, const cycleResult& r,
                   const settings& config, outageCount& outage, const alarmStep& step,
                   std::int64_t verdictTime) {
  const outageCount before = outage;
  const outageSignal signal = countVerdict(outage, r.Kind);
  if (outage != before) (void)saveOutage(outage, config.outagePath);
  if (r.ok) followSuccess(out, r, config);
  if (step.Recovered) {
    // The earlier findings no longer show; their folders stay where they are.
    std::string gone;
    for (const std::string& g : step.Gone) gone += (gone.empty() ? "" : "; ") + g;
    if (gone.size() > kMessageLimit) gone = gone.substr(0, utf8ChunkLength(gone, kMessageLimit)) + "…";
    constexpr std::string_view kRecovered = "此前发现的问题已不再出现: %s(证据文件夹仍保留在 %s)";
    say(out, kGreen, "  " + std::string(kRecovered), {gone, pathArg(config.evidenceRoot)});
    // The command hears the line as the console shows it.
    std::string shown = formatText(kRecovered, {terminalSafe(maskUrlPasswords(gone)),
                                                terminalSafePath(config.evidenceRoot)});
    shown.resize(utf8ChunkLength(shown, kAlarmMessageLimit));
    if (!config.alarmCommand.empty())
      startSaying(out, commandSlot::alarm, config.alarmCommand,
                  {{"WITNESS_VERDICT", "recovered"},
                   {"WITNESS_MESSAGE", shown},
                   {"WITNESS_EVIDENCE", ""},
                   {"WITNESS_EVIDENCE_ERROR", ""}});
    return;
  }
  const bool ledger = r.Kind == verdictKind::ledgerProblems;
  if (!ledger && signal == outageSignal::none) return;
  evidenceOutcome saved;
  if (ledger) {
    saved = saveEvidence(rec, config.baseURL, verdictTime, config.evidenceRoot);
    if (!saved.Error.empty()) {
      say(out, kDim, "  证据未保存: %s", {saved.Error});
    } else {
      say(out, kDim,
          saved.SavedEarlier ? "  证据(今天已保存): %s"
          : saved.Partial    ? "  证据已保存(部分记录未保存,见 finding.txt): %s"
                             : "  证据已保存: %s",
          {pathArg(saved.Folder)});
      say(out, kDim, kPublishEvidence);
    }
    if (!step.Tell) return;
  }
  if (config.alarmCommand.empty()) return;
  startSaying(out, commandSlot::alarm, config.alarmCommand,
              alarmEnvironment(r, saved.Folder, saved.Error));
}

void followSuccess(const outputSink& out, const cycleResult& r, const settings& config) {
  if (config.okCommand.empty()) return;
  startSaying(out, commandSlot::ok, config.okCommand,
              {{"WITNESS_VERDICT", "ok"},
               {"WITNESS_MESSAGE", shownText(r.message)},
               {"WITNESS_EVIDENCE", ""}});
}

bool startAlarmCommand(const outputSink& out, const settings& config, std::string_view verdict,
                       std::string_view message, const std::string& evidenceFolder,
                       const std::string& evidenceError) {
  if (config.alarmCommand.empty()) return true;
  return startSaying(out, commandSlot::alarm, config.alarmCommand,
                     {{"WITNESS_VERDICT", std::string(verdict)},
                      {"WITNESS_MESSAGE", shownText(message)},
                      {"WITNESS_EVIDENCE", evidenceFolder},
                      {"WITNESS_EVIDENCE_ERROR", evidenceError}});
}

std::string commandOutcomeText(commandSlot slot, const commandOutcome& o) {
  std::string_view name = commandName(slot);
  if (!o.startError.empty()) return formatText("  %s无法启动: %s", {name, o.startError});
  // Tested before the signal, so a command with both set is told as over the limit.
  if (o.killedAtLimit)
    return formatText("  %s运行超过 %d 秒,已被结束", {name, kAlarmCommandSeconds});
  if (o.signal != 0) return formatText("  %s被信号 %d 结束", {name, o.signal});
  if (o.exitStatus != 0) return formatText("  %s失败,退出码 %d", {name, o.exitStatus});
  return {};
}

void reportCommands(const outputSink& out, bool wait) {
  for (commandSlot slot : {commandSlot::alarm, commandSlot::ok}) {
    // A stop (Ctrl-C) ends the wait at once; the caller ends the commands.
    auto o = wait ? waitForCommand(slot, stopRequested) : commandEnded(slot);
    if (!o) continue;
    std::string text = commandOutcomeText(slot, *o);
    if (!text.empty()) say(out, kDim, "%s", {text});
  }
}

int testAlarm(const settings& config) {
  if (config.alarmCommand.empty()) {
    writeStdout(
        "没有设置报警命令:请在 witness-settings.txt 或环境变量里设置 WITNESS_ALARM_COMMAND。\n");
    return 2;
  }
  writeStdout("报警命令: " + terminalSafe(config.alarmCommand) + "\n");
  writeStdout("正在以示例结论(WITNESS_VERDICT=test)运行,最多等待 " +
              std::to_string(kAlarmCommandSeconds) + " 秒…\n");
  envVars env = {{"WITNESS_VERDICT", "test"},
                 {"WITNESS_MESSAGE", "这是一次测试报警(witness --test-alarm),账本没有问题"},
                 {"WITNESS_EVIDENCE", ""}};
  std::string err = startCommand(commandSlot::alarm, config.alarmCommand, env,
                                 std::chrono::seconds(kAlarmCommandSeconds));
  std::optional<commandOutcome> o;
  if (err.empty()) o = waitForCommand(commandSlot::alarm);
  // A start can fail in startCommand itself, leave no outcome, or be told only in the outcome's
  // startError; all three return 1.
  if (!err.empty() || !o || !o->startError.empty()) {
    writeStdout("启动: 失败(" + terminalSafe(!err.empty() ? err : o ? o->startError : "") + ")\n");
    return 1;
  }
  writeStdout("启动: 成功\n");
  if (o->signal != 0) {
    writeStdout("退出码: 无(被信号 " + std::to_string(o->signal) + " 结束)\n");
  } else {
    writeStdout("退出码: " + std::to_string(o->exitStatus) + "\n");
  }
  writeStdout(o->killedAtLimit
                  ? "超时: 是,运行超过 " + std::to_string(kAlarmCommandSeconds) + " 秒,已被结束\n"
                  : std::string("超时: 否\n"));
  return o->exitStatus == 0 && o->signal == 0 && !o->killedAtLimit ? 0 : 1;
}

}  // namespace witness

// The node's entry point: reads the arguments and the settings, takes the
// folder's lock, prepares the console, prints the banner, loads the witness
// state and runs a verification cycle every five minutes (or once with
// --once, exiting 0 or 1 with the verdict) until it is asked to stop.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/texts/format.h"
#include "witness/core/ledger/heartbeat.h"
#include "witness/core/texts/redact.h"
#include "witness/core/texts/version_text.h"
#include "witness/node/alarm.h"
#include "witness/node/archive.h"
#include "witness/node/arguments.h"
#include "witness/node/boards_round.h"
#include "witness/node/checkpoint_commands.h"
#include "witness/node/config.h"
#include "witness/node/cycle.h"
#include "witness/node/evidence.h"
#include "witness/node/export_archive.h"
#include "witness/node/node_files.h"
#include "witness/node/output.h"
#include "witness/node/peers_round.h"
#include "witness/node/round_wait.h"
#include "witness/node/settings.h"
#include "witness/node/verdict.h"
#include "witness/node/window_state.h"
#include "witness/platform/args.h"
#include "witness/platform/autostart.h"
#include "witness/platform/clock.h"
#include "witness/platform/console.h"
#include "witness/platform/console_window.h"
#include "witness/platform/data_folder.h"
#include "witness/platform/files.h"
#include "witness/platform/folder_lock.h"
#include "witness/platform/http.h"
#include "witness/platform/memory.h"
#include "witness/platform/stop.h"

using namespace witness;

namespace {

// A copy that Explorer ran from inside the zip lives in the temporary
// folder, which Windows empties: its files would go with it.
constexpr std::string_view kTemporaryCopyLine =
    "  本程序正在系统的临时文件夹里运行(多半是直接从 zip 里打开的),节点的文件会被 Windows 删掉:"
    "请先把 zip 解压到一个自己的文件夹,再运行那里的 witness.exe";
constexpr std::string_view kRefuseTemporaryAutostart =
    "无法设置自动启动: 本程序在系统的临时文件夹里(多半是直接从 zip 里打开的),Windows 以后会删掉它。\n"
    "  请先把 zip 解压到一个自己的文件夹,再从那里运行 --install-autostart。\n";

void printBanner(const settings& config) {
  std::string rule(54, '=');
  std::string b;
  b += rule + "\n";
  b += "  Varnel 社区见证节点(绿色版) " + std::string(kVersion) + "\n";
  b += "  平台: " + maskUrlPasswords(config.baseURL) + "\n";
  if (config.builtInBaseURL) b += "  (未设置 VARNEL_API,正在使用程序内置的平台地址)\n";
  b += "  这个小程序每 5 分钟独立核验一次平台的公开账本。\n";
  b += "  保持本窗口开着,你就在监督平台;关掉即退出,不留任何东西。\n";
  b += rule + "\n";
  writeStdout(b);
}

// The dim lines of the settings: which file was read, then each setting
// that did not read.
void saySettings(const outputSink& out, const settings& config) {
  // The line names a path of this machine and what the system said of it.
  say(out, kDim, "%s", {pathArg(settingsFileLine(config))});
  for (const std::string& note : config.notes) say(out, kDim, "%s", {note});
}

// A run that ends before the node's loop, in a window opened for it alone (a
// double-click), leaves its text up until a key is pressed.
int held(int status) {
  holdOwnConsole();
  return status;
}

// Ends the run after a stop request: the state is saved by then, which the
// line says only when it holds a witnessed day.
int stopped(const outputSink& out, const state& st) {
  say(out, kDim, st.Seen.size() > 0 ? "  已停止,已见证的天数都已保存" : "  已停止");
  stopDone();
  return 130;
}

// witness --install-autostart: the node starts when the user logs in.
int installAutostartMode() {
  auto exe = executablePath();
  if (!exe) {
    writeStdout("无法设置自动启动: 找不到本程序的路径\n");
    return 1;
  }
  if (inTemporaryFolder(*exe)) {
    writeStdout(std::string(kRefuseTemporaryAutostart));
    return 1;
  }
  // One entry starts one node: a copy in another folder is not put in its
  // place unasked.
  if (std::string other = autostartTarget(); !other.empty() && fileExists(other)) {
    if (!sameFile(other, *exe)) {
      writeStdout("无法设置自动启动: 已经设置为登录后启动另一个文件夹里的节点: " + terminalSafePath(other) +
                  "\n  一台电脑只需一个节点自动启动。要改用这一个,请先运行 --remove-autostart,"
                  "再运行 --install-autostart。\n");
      return 1;
    }
  }
  auto installed = installAutostart(*exe);
  if (!installed) {
    writeStdout("无法设置自动启动: " + terminalSafePath(installed.error()) + "\n");
    return 1;
  }
  writeStdout("已设置登录后自动启动: " + *installed + "\n");
  writeStdout(autostartNextSteps());
  return 0;
}

// A run without the node's loop: the texts, the alarm test, autostart.
// Returns the exit status, or nothing when the node should run.
std::optional<int> runSideMode(runMode mode, const std::vector<std::string>& args,
                               const settings& config) {
  switch (mode) {
    case runMode::help:
      writeStdout(usageText());
      return 0;
    case runMode::version: {
      auto exe = executablePath();
      writeStdout(versionText("witness", exe,
                              exe ? readWholeFile(*exe)
                                  : std::expected<std::string, std::string>(std::unexpected(""))));
      return 0;
    }
    case runMode::usageError:
      writeStdout("无法识别的参数: " + terminalSafe(unexpectedArgument(args)) + "\n\n" + usageText());
      return 2;
    case runMode::testAlarm:
      return testAlarm(config);
    case runMode::installAutostart:
      return installAutostartMode();
    case runMode::removeAutostart: {
      auto removed = removeAutostart();
      if (!removed) {
        writeStdout("无法取消自动启动: " + terminalSafePath(removed.error()) + "\n");
        return 1;
      }
      writeStdout(removed->empty() ? std::string("没有设置过自动启动,无需取消。\n")
                                   : "已取消自动启动: " + *removed + "\n");
      return 0;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

int main(int argc, char** argv) {
  prepareMemory();
  setupConsole();
  const std::vector<std::string> args = commandLineArgs(argc, argv);
  // --export-archive DAY [DIR]: one archived record written out, then exit.
  if (args.size() > 1 && args[1] == "--export-archive") {
    const settings found = resolveSettings();
    return held(exportArchive({args.begin() + 2, args.end()}, found.archiveRoot, found.statePath));
  }
  // --checkpoint, --key, --compare: this node's notes and other witnesses'.
  if (args.size() > 1 && isCheckpointCommand(args[1]))
    return held(*runCheckpointCommand(args, resolveSettings()));
  const runMode mode = parseArguments(args);
  // The texts need no settings, and a look at them makes no data folder.
  if (mode == runMode::help || mode == runMode::version || mode == runMode::usageError)
    return held(*runSideMode(mode, args, settings{}));
  const settings config = resolveSettings();
  outputSink startup;
  startup.logFile = config.logPath;
  if (mode == runMode::testAlarm) saySettings(startup, config);
  if (auto status = runSideMode(mode, args, config)) return held(*status);
  const bool once = mode == runMode::once;
  // A --once run is a scheduled one: it never waits for a key.
  auto refused = [once](int status) { return once ? status : held(status); };

  const lockOutcome lock = takeFolderLock(config.lockPath);
  if (lock.Result == lockResult::heldByAnother) {
    writeStdout("这个文件夹里已有一个见证节点在运行(它的窗口可能最小化在任务栏里;锁文件 " +
                config.lockPath + "),本程序退出。\n");
    return refused(2);
  }
  // Without the lock nothing keeps a second node out of the folder's files.
  if (lock.Result == lockResult::failed) {
    writeStdout("无法取得文件夹锁(" + terminalSafePath(lock.Reason) + "),本程序退出。\n");
    return refused(2);
  }
  watchForStop();
  setConsoleTitle(kStartTitle);
  printBanner(config);
  if (auto exe = executablePath(); exe && inTemporaryFolder(*exe))
    say(startup, kYellow, kTemporaryCopyLine);

  std::string setAside;
  const bool hadState = fileExists(config.statePath);
  auto loaded = loadState(config.statePath, &setAside);
  if (!loaded) {
    writeStdout("无法生成节点 ID:系统的安全随机源不可用(" + loaded.error() + "),程序退出。\n");
    return refused(2);
  }
  state st = std::move(*loaded);
  writeStdout("节点 ID: " + st.NodeID.substr(0, 12) + "…(本机随机生成,只用于去重计数)\n");
  writeStdout("日志同时写入: " + config.logPath + "\n");
  if (!setAside.empty())
    say(startup, kDim, "  状态文件无法读取,已另存为 %s,本次作为新节点开始", {setAside});
  // The node's other files: one that cannot be read is set aside and said,
  // never dropped in silence.
  std::string findingsAside, outageAside;
  standingFindings findings = loadFindings(config.findingsPath, st.Seen.size(), &findingsAside);
  if (!findingsAside.empty())
    say(startup, kDim, "  发现记录文件无法读取,已另存为 %s,下一轮重新检查已见证各天的记账规则",
        {findingsAside});
  const outageCount outage = loadOutage(config.outagePath, &outageAside);
  if (!outageAside.empty())
    say(startup, kDim, "  断线计数文件无法读取,已另存为 %s,从零开始计数", {outageAside});
  saySettings(startup, config);
  crossCheck cross = startCrossCheck(startup, config);
  boardsRun boards = startBoards(config);
  writeStdout("\n");

  httpClientPtr http = newHttpClient(kRequestLimit);
  if (!http) {
    writeStdout("无法初始化 HTTP 客户端,程序退出。\n");
    return refused(2);
  }
  cycleContext ctx;
  ctx.http = http.get();
  ctx.out.logFile = config.logPath;
  evidenceRecorder recorder;
  recorder.SpoolDir = freshSpoolDir(config.evidenceRoot);
  ctx.recorder = &recorder;
  ctx.findings = std::move(findings);
  ctx.outage = outage;
  // A new node's ID is saved before anything can take the disk's room: a
  // run that saves nothing else must not make the next run a new node.
  if (!hadState || !setAside.empty()) keepState(ctx, config, st);
  witnessArchive archive = newArchive(config.archiveRoot, config.archiveMB);
  ctx.archive = &archive;
  alarmMemory told = loadAlarmMemory(config.alarmPath);
  ctx.out.terminal = stdoutIsTerminal();
  footLine foot;
  ctx.out.foot = &foot;

  for (;;) {
    cycleResult r = runCycle(ctx, config, st);
    if (stopRequested()) return stopped(ctx.out, st);
    long long verdictTime = unixNow();
    const alarmStep step = noteVerdict(told, r, config, verdictTime);
    showVerdict(ctx.out, r, verdictTime, step.Tell);
    showWindowState(r, once ? "" : clockText(verdictTime + kCycleSeconds, false), step.Tell);
    followVerdict(ctx.out, recorder, r, config, ctx.outage, step, verdictTime);
    crossCheckRound(cross, ctx.out, config, st, ctx, r, verdictTime);
    // A --once run hears from the boards before it ends; the exit status stays the verdict's.
    if (once && boardsDue(config, r, ctx)) {
      boardsRound(boards, cross, ctx.out, config, st, ctx, verdictTime);
      if (stopRequested()) return stopped(ctx.out, st);
    }
    resetRecorder(recorder);
    if (once) {
      // The commands end with the node: they are given their time first,
      // unless the user asks the node to stop.
      reportCommands(ctx.out, true);
      if (stopRequested()) {
        endCommands();
        return stopped(ctx.out, st);
      }
      return r.ok ? 0 : 1;
    }
    say(ctx.out, kDim, "  下一轮 %s · 保持窗口开启即持续见证",
        {clockText(verdictTime + kCycleSeconds, false)});
    // The pause compresses the records the rounds kept as received; what
    // does not fit in it waits for the next one.
    const std::int64_t pauseFrom = monotonicMillis();
    auto compactUntil = [&](std::int64_t untilMillis) {
      compactArchive(archive, ctx.out, [&] {
        return !stopRequested() && monotonicMillis() - pauseFrom < untilMillis;
      });
    };
    boardsInPause(boards, cross, ctx, config, st, r, pauseFrom, compactUntil);
    compactUntil(kCompactMillis);
    if (stopRequested()) return stopped(ctx.out, st);
    // What the round and the compression freed goes back for the wait.
    returnFreeMemory();
    const int spent = static_cast<int>((monotonicMillis() - pauseFrom) / 1000);
    waitForNextRound(ctx.out, kCycleSeconds - spent);
    if (stopRequested()) return stopped(ctx.out, st);
  }
}

// The node's entry point: prepares the console, prints the banner, loads the
// witness state and runs a verification cycle every five minutes (or once with
// --once, exiting 0 or 1 with the verdict).
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/heartbeat.h"
#include "witness/core/redact.h"
#include "witness/node/alarm.h"
#include "witness/node/config.h"
#include "witness/node/cycle.h"
#include "witness/node/export_archive.h"
#include "witness/node/node_files.h"
#include "witness/node/output.h"
#include "witness/node/settings.h"
#include "witness/node/verdict.h"
#include "witness/platform/args.h"
#include "witness/platform/clock.h"
#include "witness/platform/console.h"
#include "witness/platform/http.h"
#include "witness/platform/memory.h"

using namespace witness;

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  prepareMemory();
  setupConsole();
  // --export-archive DAY [DIR]: one archived record written out, then exit.
  if (std::vector<std::string> args = commandLineArgs(argc, argv);
      args.size() > 1 && args[1] == "--export-archive") {
    return exportArchive({args.begin() + 2, args.end()}, archiveRoot(),
                         resolveSettings().statePath);
  }
  const settings config = resolveSettings();
  printBanner(config);

  std::string setAside;
  auto loaded = loadState(config.statePath, &setAside);
  if (!loaded) {
    writeStdout("无法生成节点 ID:系统的安全随机源不可用(" + loaded.error() + "),程序退出。\n");
    return 2;
  }
  state st = std::move(*loaded);
  writeStdout("节点 ID: " + st.NodeID.substr(0, 12) + "…(本机随机生成,只用于去重计数)\n");
  writeStdout("日志同时写入: " + config.logPath + "\n");
  if (!setAside.empty()) {
    outputSink startup;
    startup.logFile = config.logPath;
    say(startup, kDim, "  状态文件无法读取,已另存为 %s,本次作为新节点开始", {setAside});
  }
  writeStdout("\n");

  bool once = argc > 1 && std::string_view(argv[1]) == "--once";

  httpClientPtr http = newHttpClient(kRequestLimit);
  if (!http) {
    writeStdout("无法初始化 HTTP 客户端,程序退出。\n");
    return 2;
  }
  cycleContext ctx;
  ctx.http = http.get();
  ctx.out.logFile = config.logPath;
  evidenceRecorder recorder;
  ctx.recorder = &recorder;
  ctx.findings = loadFindings(config.findingsPath);
  witnessArchive archive = newArchive(archiveRoot(), config.archiveMB);
  ctx.archive = &archive;
  outageCount outage = loadOutage(config.outagePath);

  for (;;) {
    cycleResult r = runCycle(ctx, config, st);
    long long verdictTime = unixNow();
    showVerdict(ctx.out, r, verdictTime);
    followVerdict(ctx.out, recorder, r, config, outage, verdictTime);
    resetRecorder(recorder);
    if (once) return r.ok ? 0 : 1;
    say(ctx.out, kDim, "  下一轮 %s · 保持窗口开启即持续见证",
        {clockText(verdictTime + kCycleSeconds, false)});
    sleepSeconds(kCycleSeconds);
  }
}

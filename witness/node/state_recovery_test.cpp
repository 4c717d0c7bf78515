// The state file's failures as a run meets them: a save that cannot be made
// is reported once per run, however many cycles fail to save.
#include <gtest/gtest.h>

#include <filesystem>

#include "tools/fake_platform/test_ledger.h"
#include "witness/core/test_support.h"
#include "witness/node/cycle.h"
#include "witness/node/settings.h"

namespace witness {
namespace {

namespace fs = std::filesystem;

TEST(StateSaveFailure, IsReportedOncePerRun) {
  scopedTempDir scratch;
  const fs::path dir = scratch.path;
  fs::create_directories(dir / "witness-state.json");  // a file cannot replace it
  testLedger ledger = makeLedger({{"2024-05-01", "{}"}});
  fakePlatform platform;
  platform.start([&](const fakeRequest& r) { return serveLedger(ledger, r); });
  httpClientPtr http = newHttpClient(std::chrono::milliseconds(3000));
  std::string console;
  cycleContext ctx;
  ctx.http = http.get();
  ctx.out.captured = &console;
  ctx.out.logFile = (dir / "witness-log.txt").string();
  settings config;
  config.statePath = (dir / "witness-state.json").string();
  config.findingsPath = (dir / "witness-findings.json").string();
  config.baseURL = platform.url();
  state st;
  st.NodeID = "0123456789abcdef0123456789abcdef";

  const std::string shown = "  状态文件保存失败(rename ";
  EXPECT_TRUE(runCycle(ctx, config, st).ok);
  EXPECT_NE(console.find(shown), std::string::npos) << console;
  console.clear();
  ledger = makeLedger({{"2024-05-01", "{}"}, {"2024-05-02", "{}"}});
  cycleResult second = runCycle(ctx, config, st);
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(second.message, "本轮核验 1 天 ✓ 账本可信(累计见证 2 天)");
  EXPECT_EQ(console.find(shown), std::string::npos) << console;
  platform.stop();
}

}  // namespace
}  // namespace witness

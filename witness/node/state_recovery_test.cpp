// The state file's failures as a run meets them: a save that cannot be made
// is reported once per run, however many cycles fail to save.
#include <gtest/gtest.h>

#include <filesystem>

#include "tools/fake_platform/test_ledger.h"
#include "witness/core/test_support.h"
#include "witness/node/cycle_harness.h"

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
  cycleHarness node(dir);

  const std::string shown = "  状态文件保存失败(rename ";
  EXPECT_TRUE(node.cycle(platform.url()).ok);
  EXPECT_NE(node.console.find(shown), std::string::npos) << node.console;
  ledger = makeLedger({{"2024-05-01", "{}"}, {"2024-05-02", "{}"}});
  cycleResult second = node.cycle(platform.url());
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(second.message, "本轮核验 1 天 ✓ 账本可信(累计见证 2 天)");
  EXPECT_EQ(node.console.find(shown), std::string::npos) << node.console;
  platform.stop();
}

}  // namespace
}  // namespace witness

// A long walk's progress on a terminal.
#include "witness/node/cycle.h"

#include <gtest/gtest.h>

#include "witness/node/config.h"
#include "witness/node/walk_progress.h"
#include "witness/node/cycle_test_fixture.h"

namespace witness {
namespace {

// A walk of more than 50 days on a terminal shows one line updated in place
// and keeps each day's line for the log; 50 days, or a console that is not
// a terminal, show every line.
TEST_F(CycleTest, ALongWalkShowsItsProgressInPlaceOnATerminal) {
  for (int days : {50, 51, 1200}) {
    for (bool terminal : {true, false}) {
      SCOPED_TRACE(std::to_string(days) + (terminal ? " terminal" : " pipe"));
      std::vector<std::pair<std::string, std::string>> list;
      for (int i = 0; i < days; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "d%05d", i);
        list.emplace_back(name, "{}");
      }
      ledger = makeLedger(list);
      st.Seen.clear();
      fs::remove(dir / "witness-log.txt");
      footLine foot;
      ctx.out.terminal = terminal;
      ctx.out.foot = &foot;
      cycleResult r = run();
      ctx.out.foot = nullptr;
      ctx.out.terminal = false;
      ASSERT_TRUE(r.ok) << r.message;
      const bool progress = terminal && days > 50;
      const std::string dayLine = "  核验 d00000 ✓ 哈希一致(商家 0 行 · 骑手 0 行 · 团购 0 行)";
      EXPECT_EQ(console.find(dayLine) != std::string::npos, !progress) << console;
      EXPECT_NE(readFileBytes(dir / "witness-log.txt").find(dayLine), std::string::npos);
      const std::string last = "\r" + progressText(days, days) + "\x1b[K";
      EXPECT_EQ(console.find(last) != std::string::npos, progress) << console;
      if (progress) {
        // The line is gone before the next one is said.
        EXPECT_NE(console.find(last + "\r\x1b[K\x1b[2m  全网在线见证节点"), std::string::npos)
            << console;
        EXPECT_FALSE(foot.shown);
      }
    }
  }
  EXPECT_EQ(progressText(1200, 3000), "核验中 1,200 / 3,000 天");
  EXPECT_EQ(progressText(7, 1234567), "核验中 7 / 1,234,567 天");
}

}  // namespace
}  // namespace witness

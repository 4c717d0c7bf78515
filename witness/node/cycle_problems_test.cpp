// The problems a walk reports, and where they end it.
#include "witness/node/cycle.h"

#include <gtest/gtest.h>

#include "witness/node/config.h"
#include "witness/node/cycle_test_fixture.h"

namespace witness {
namespace {

TEST_F(CycleTest, TheTotalsLineNamesTheDayItsTotalsComeFrom) {
  ledger = makeLedger({{"d1", kDay1}, {"d2", kDay2}});
  st.Seen.set("d2", ledger.anchors[1].ChainHash);  // taken over after d1 is fetched
  cycleResult r = run();
  EXPECT_TRUE(r.ok);
  // Amounts are divided by 100 and rounded to whole yuan, halves going to the even neighbour:
  // kDay1's 250, 350 and 50 print as ¥2, ¥4 and ¥0. d2 is remembered with its listed value, so it
  // is not fetched and the line keeps d1's totals.
  EXPECT_NE(console.find(green("  d1 分账核对 ✓ 商家 ¥2 · 骑手 ¥4 · 佣金 ¥0")),
            std::string::npos)
      << console;
}

TEST_F(CycleTest, AFailedDayAfterAProblemIsTheLastProblem) {
  ledger = makeLedger({{"d1", kDay1}, {"d2", kDay2}, {"d3", kDay3}});
  // A value other than the listed one makes d1 a changed day: reported ahead of the walk's own
  // problems, yet still fetched.
  st.Seen.set("d1", std::string(64, 'f'));
  ledger.overrides["/ledger/days/d2"] = fakeReply{.status = 500};
  cycleResult r = run();
  EXPECT_FALSE(r.ok);
  const std::string message =
      "锚点被改: d1; 拉取账本失败: d2: 平台的服务器出错(HTTP 500): " + platform.url() + "/ledger/days/d2";
  EXPECT_EQ(r.message, message);
  // The walk ends there; the close runs as after any other end of the walk.
  EXPECT_EQ(targets("d2"), (std::vector<std::string>{"GET /ledger/anchors?after=", "GET /ledger/days/d1",
                                                 "GET /ledger/days/d2", "POST /nodes/heartbeat"}));
  EXPECT_NE(heartbeats()[0].find("\"message\":\"" + message + "\""), std::string::npos)
      << heartbeats()[0];
  // d1 keeps the value it was witnessed with, not the recomputed one, and d2, whose fetch failed,
  // is absent.
  EXPECT_EQ(savedState(), "{\"node_id\":\"" + st.NodeID + "\",\"seen\":{\"d1\":\"" +
                              std::string(64, 'f') + "\"}}");
}

TEST_F(CycleTest, RowProblemsFailTheCycleWithoutAVerifiedLine) {
  // One row breaks two rules: 100 - 8 is 92, not 93, and 8 is above 6% of 100.
  ledger = makeLedger({{"d1", R"({"merchant_rows":[{"o":7,"food":100,"commission":8,"net":93}]})"},
                       {"d2", kDay2}});
  cycleResult r = run();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "d1: 商家行 7: 净额恒等式不成立; d1: 商家行 7: 佣金超过 6%");
  EXPECT_EQ(console, dim("  核验 d2 ✓ 哈希一致(商家 0 行 · 骑手 0 行 · 团购 1 行)"));
  EXPECT_EQ(st.Seen.size(), 2u);  // a day with row problems is still recorded
}

TEST_F(CycleTest, MoreThanTwentyProblemsEndTheWalkAfterARecordedDay) {
  std::vector<std::pair<std::string, std::string>> days = {{"a", "{}"}, {"b", "{}"}};
  ledger = makeLedger(days);
  for (int i = 0; i < 25; ++i) st.Seen.set("gone" + std::to_string(100 + i), "x");
  cycleResult r = run();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(targets("a"), (std::vector<std::string>{"GET /ledger/anchors?after=", "GET /ledger/days/a",
                                                    "POST /nodes/heartbeat"}));
  // Names of equal length make the cut independent of the problems' order: 25 texts of 21 bytes
  // joined by "; " would take 573 bytes, and byte 200 falls inside the ninth day name.
  EXPECT_EQ(r.message.size(), 200u);
}

TEST_F(CycleTest, ExactlyTwentyProblemsDoNotEndTheWalk) {
  ledger = makeLedger({{"a", "{}"}, {"b", "{}"}});
  for (int i = 0; i < 20; ++i) st.Seen.set("gone" + std::to_string(100 + i), "x");
  run();
  // A failed cycle does not ask for the summary, so the heartbeat is the last request.
  EXPECT_EQ(targets().size(), 4u);  // listing, a, b, heartbeat
}

}  // namespace
}  // namespace witness

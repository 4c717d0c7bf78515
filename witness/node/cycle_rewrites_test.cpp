// The cycle's rewritten, vanished and repeated days.
#include "witness/node/cycle.h"

#include <gtest/gtest.h>

#include "witness/node/config.h"
#include "witness/node/cycle_test_fixture.h"

namespace witness {
namespace {

// A changed day is fetched and checked from the day before it, which, listed
// with its witnessed value, is taken over; the value verified for the changed
// day is kept apart from the witnessed one, so a later round reports the
// change again without fetching anything.
TEST_F(CycleTest, ChangedAndVanishedRememberedDaysFailAndAChangedDayIsFetchedOnce) {
  ledger = makeLedger({{"d1", kDay1}, {"d2", kDay2}});
  st.Seen.set("d1", ledger.anchors[0].ChainHash);
  st.Seen.set("d2", std::string(64, 'f'));
  st.Seen.set("d0", ledger.anchors[0].ChainHash);
  cycleResult r = run();
  EXPECT_FALSE(r.ok);
  // The order of the remembered-day problems is free; the walk's come after.
  EXPECT_TRUE(r.message == "锚点消失: d0; 锚点被改: d2" || r.message == "锚点被改: d2; 锚点消失: d0")
      << r.message;
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /ledger/anchors?after=", "GET /ledger/days/d2",
                                                 "POST /nodes/heartbeat"}));
  // What was witnessed stays: the recomputed value never replaces it, so the
  // next cycle reports the change again.
  EXPECT_EQ(st.Seen.find("d2"), std::string(64, 'f'));
  EXPECT_EQ(savedState().find(ledger.anchors[1].ChainHash), std::string::npos);
  platform.stop();
  platform.start([this](const fakeRequest& q) { return serveLedger(ledger, q); });
  EXPECT_EQ(run().message, r.message);
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /ledger/anchors?after=", "POST /nodes/heartbeat"}));
  EXPECT_NE(heartbeats()[0].find("\"verified_day\":\"d2\""), std::string::npos) << heartbeats()[0];
}

// A rewrite early in the ledger, standing: the first round fetches the days
// it changed, every later one only the listing, and the rows of a rewritten
// day are reported from what they showed when it was verified.
TEST_F(CycleTest, AStandingRewriteCostsOneCheckARound) {
  std::vector<std::pair<std::string, std::string>> days = {
      {"d1", kDay1}, {"d2", kDay2}, {"d3", kDay3}, {"d4", kDay2}};
  ledger = makeLedger(days);
  for (const anchor& a : ledger.anchors) st.Seen.set(a.Day, a.ChainHash);
  days[1].second = R"({"merchant_rows":[{"o":7,"food":100,"commission":6,"net":93}]})";
  ledger = makeLedger(days);
  const std::string message =
      "锚点被改: d2; 锚点被改: d3; 锚点被改: d4; d2: 商家行 7: 净额恒等式不成立";
  cycleResult first = run();
  EXPECT_EQ(first.message, message);
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /ledger/anchors?after=", "GET /ledger/days/d2",
                                                 "GET /ledger/days/d3", "GET /ledger/days/d4",
                                                 "POST /nodes/heartbeat"}));
  for (int round = 0; round < 2; ++round) {
    platform.stop();
    platform.start([this](const fakeRequest& q) { return serveLedger(ledger, q); });
    cycleResult r = run();
    EXPECT_EQ(r.message, message);
    EXPECT_EQ(r.Problems, first.Problems);
    EXPECT_EQ(targets(), (std::vector<std::string>{"GET /ledger/anchors?after=", "POST /nodes/heartbeat"}));
  }
  // Rewritten once more from d3 on: only what changed again is fetched.
  days[2].second = kDay2;
  ledger = makeLedger(days);
  platform.stop();
  platform.start([this](const fakeRequest& q) { return serveLedger(ledger, q); });
  run();
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /ledger/anchors?after=", "GET /ledger/days/d3",
                                                 "GET /ledger/days/d4", "POST /nodes/heartbeat"}));
}

// A day the listing names twice is requested once a round, whichever path
// started its request; the later entry is checked from the earlier one's
// record, with the chain value before it.
TEST_F(CycleTest, ADayTheListingRepeatsIsFetchedOnce) {
  ledger = makeLedger({{"d0", kDay1}, {"d1", kDay2}});
  for (bool sameValue : {true, false}) {
    SCOPED_TRACE(sameValue ? "the same value" : "another value");
    std::vector<anchor> listed = {ledger.anchors[0], ledger.anchors[0], ledger.anchors[1]};
    if (!sameValue) listed[1].ChainHash = std::string(64, 'e');
    ledger.overrides["/ledger/anchors?after="] = fakeReply{.body = anchorsJSON(listed)};
    st = state{};
    st.NodeID = "0123456789abcdef0123456789abcdef";
    platform.stop();
    platform.start([this](const fakeRequest& q) { return serveLedger(ledger, q); });
    cycleResult r = run();
    int gets = 0;
    for (const fakeRequest& q : platform.requests()) gets += q.target == "/ledger/days/d0";
    EXPECT_EQ(gets, 1);
    EXPECT_EQ(r.message, sameValue ? "本轮核验 2 天 ✓ 账本可信(累计见证 2 天)"
                                   : "锚点冲突: d0; d0: 哈希链复算不一致");
  }
}

TEST_F(CycleTest, ADayListedWithTwoChainValuesIsAConflict) {
  ledger = makeLedger({{"d1", kDay1}, {"d2", kDay2}});
  std::vector<anchor> listed = ledger.anchors;
  listed.push_back(ledger.anchors[0]);
  listed.back().ChainHash = std::string(64, 'e');
  ledger.overrides["/ledger/anchors?after="] = fakeReply{.body = anchorsJSON(listed)};
  cycleResult r = run();
  EXPECT_FALSE(r.ok);
  // The later value is the one the walk compares the repeat with.
  EXPECT_EQ(r.message, "锚点冲突: d1; d1: 哈希链复算不一致");
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /ledger/anchors?after=", "GET /ledger/days/d1",
                                                 "GET /ledger/days/d2", "POST /nodes/heartbeat"}));
}

}  // namespace
}  // namespace witness

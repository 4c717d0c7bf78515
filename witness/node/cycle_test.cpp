// The cycle against a fake platform: clean days verified, remembered and
// reported in any JSON form, and a walk that ends at a rewritten day.
#include "witness/node/cycle.h"

#include <gtest/gtest.h>

#include "witness/node/config.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/node/day_scan.h"
#include "witness/node/cycle_test_fixture.h"

namespace witness {
namespace {

TEST_F(CycleTest, CleanLedgerIsVerifiedRecordedAndReported) {
  ledger = makeLedger({{"d1", kDay1}, {"d2", kDay2}, {"d3", kDay3}});
  cycleResult r = run();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "本轮核验 3 天 ✓ 账本可信(累计见证 3 天)");
  EXPECT_EQ(console, dim("  核验 d1 ✓ 哈希一致(商家 1 行 · 骑手 1 行 · 团购 0 行)") +
                         dim("  核验 d2 ✓ 哈希一致(商家 0 行 · 骑手 0 行 · 团购 1 行)") +
                         dim("  核验 d3 ✓ 哈希一致(商家 0 行 · 骑手 0 行 · 团购 0 行)") +
                         green("  d3 分账核对 ✓ 商家 ¥123 · 骑手 ¥0 · 佣金 ¥-0") +
                         dim("  全网在线见证节点:3 个(含你)"));
  EXPECT_EQ(targets(), (std::vector<std::string>{
                           "GET /ledger/anchors?after=", "GET /ledger/days/d1",
                           "GET /ledger/days/d2", "GET /ledger/days/d3", "POST /nodes/heartbeat",
                           "GET /nodes/summary"}));
  const std::string& c3 = ledger.anchors[2].ChainHash;
  EXPECT_EQ(heartbeats(), (std::vector<std::string>{
                              "{\"chain_hash\":\"" + c3 +
                              "\",\"message\":\"\",\"name\":\"\",\"node_id\":\"" + st.NodeID +
                              "\",\"ok\":true,\"region\":\"绿色版\",\"tz\":\"UTC+08:00\","
                              "\"verified_day\":\"d3\",\"version\":\"go-0.2.1\"}"}));
  auto hb = platform.requests()[4];
  EXPECT_EQ(hb.header("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(savedState(), "{\"node_id\":\"" + st.NodeID + "\",\"seen\":{\"d1\":\"" +
                              ledger.anchors[0].ChainHash + "\",\"d2\":\"" +
                              ledger.anchors[1].ChainHash + "\",\"d3\":\"" + c3 + "\"}}");
  // The log holds the same lines without colour, each after a timestamp.
  std::string log = readFileBytes(dir / "witness-log.txt");
  EXPECT_NE(log.find(" 核验 d1 ✓ 哈希一致(商家 1 行 · 骑手 1 行 · 团购 0 行)\n"), std::string::npos);
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

// A day served in its canonical form is checked as it arrives, without a
// document (a large one on a thread behind the receiving); the same days in
// another form go through the reader and the canonical writer. The cycle's
// lines, verdict, problems and state agree.
TEST_F(CycleTest, CanonicalAndOtherFormsOfTheSameDaysGiveTheSameCycle) {
  // Each odd row is there for a finding. In d3, 100 - 50 is not 1 and 50 is over 6%, the bare 7 is
  // no object, the tip has no amount, and the stay row balances (100 - 12 = 88) but 12 is over
  // 10%. In d5 the padding alone is kScanBehindBytes long, and its row has a commission of exactly
  // 6% but 100 - 6 is not 90.
  const std::vector<std::pair<std::string, std::string>> days = {
      {"d1", kDay1},
      {"d2", kDay2},
      {"d3", R"({"merchant_rows":[{"o":1234567,"food":100,"commission":50,"net":1}, 7],
                 "rider_rows":[{"kind":"tip","o":[1,"x",{"b":null,"a":-0}]}],"stay_rate":0.1,
                 "stay_rows":[{"s":"s1","kind":"settle","gross":100,"fee":12,"net":88}]})"},
      {"d4", kDay3},
      {"d5", R"({"pad":")" + std::string(kScanBehindBytes, 'x') +
                 R"(", "merchant_rows":[{"o":"L","food":100,"commission":6,"net":90}]})"}};
  auto canonicalDays = days;
  for (auto& [day, payload] : canonicalDays) {
    auto doc = readJSON(payload, readMode::wholeText);
    // Ends the test here if a payload does not parse, as the next line dereferences doc.
    ASSERT_TRUE(doc);
    payload = canonical(rootOf(*doc));
  }
  struct outcome {
    cycleResult r;
    std::string console, state;
  };
  // Runs a cycle from nothing remembered, so that the second ledger's days are fetched and not
  // taken over from the first. Deleting the file makes savedState() show what this run wrote, and
  // the console is copied because the next run empties it.
  auto cycleOver = [&](const std::vector<std::pair<std::string, std::string>>& d) {
    st.Seen = seenDays{};
    fs::remove(dir / "witness-state.json");
    ledger = makeLedger(d);
    cycleResult r = run();
    return outcome{r, console, savedState()};
  };
  outcome other = cycleOver(days);
  outcome canon = cycleOver(canonicalDays);
  EXPECT_FALSE(canon.r.ok);
  EXPECT_EQ(canon.r.message, other.r.message);
  std::vector<std::string> texts;
  for (const problem& p : canon.r.Problems) texts.push_back(problemText(p));
  // Problems come in walk order, and within a day in the order merchant, rider, stay; a row's net
  // check precedes its commission check. Order 1234567 is shown as 1.234567e+06, rows without an
  // order name are numbered from 1 (#2 is the bare 7), and a nested value prints with its map keys
  // sorted.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "d3: 商家行 1.234567e+06: 净额恒等式不成立", "d3: 商家行 1.234567e+06: 佣金超过 6%",
                       "d3: 商家行 #2: 不是对象", "d3: 骑手行 [1 x map[a:-0 b:<nil>]]: 配送费被冲减",
                       "d3: 住宿行 s1: 佣金超过 10%", "d5: 商家行 L: 净额恒等式不成立"}));
  EXPECT_EQ(canon.r.Problems, other.r.Problems);
  EXPECT_EQ(canon.console, other.console);
  // The state holds the chain values, so equal states mean that both forms of a day gave the same
  // hashes.
  EXPECT_EQ(canon.state, other.state);
}

TEST_F(CycleTest, RememberedDaysAreNotFetchedAgain) {
  ledger = makeLedger({{"d1", kDay1}, {"d2", kDay2}});
  ASSERT_TRUE(run().ok);
  std::string saved = savedState();
  // Restarting the platform leaves targets() and heartbeats() with the second cycle's requests
  // alone.
  platform.stop();
  platform.start([this](const fakeRequest& r) { return serveLedger(ledger, r); });
  cycleResult r = run();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "账本无新增,历史 2 天完好");
  EXPECT_EQ(savedState(), saved);
  // No day fetched, so no totals are held and no totals line is printed.
  EXPECT_EQ(console, dim("  全网在线见证节点:3 个(含你)"));
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /ledger/anchors?after=",
                                                 "POST /nodes/heartbeat", "GET /nodes/summary"}));
  // The walk position moves over remembered days too: d2 is reported as verified although no day
  // was fetched.
  EXPECT_NE(heartbeats()[0].find("\"verified_day\":\"d2\""), std::string::npos);
}

// d3 has totals but is taken over from memory, and d2, the last day fetched, has none. The totals
// of d1 must not survive the fetch of d2.
TEST_F(CycleTest, TotalsAreThoseOfTheLastFetchedDay) {
  ledger = makeLedger({{"d1", kDay1}, {"d2", kDay2}, {"d3", kDay3}});
  st.Seen.set("d3", ledger.anchors[2].ChainHash);
  cycleResult r = run();
  EXPECT_TRUE(r.ok);
  // The two counts differ: two days were recomputed in this cycle, while three are now remembered.
  EXPECT_EQ(r.message, "本轮核验 2 天 ✓ 账本可信(累计见证 3 天)");
  // d2 holds no totals object, so none are held when the walk ends at d3.
  EXPECT_EQ(console.find("分账核对"), std::string::npos);
}

TEST_F(CycleTest, RewrittenPayloadIsCaughtAndTheWalkStops) {
  ledger = makeLedger({{"d1", kDay1}, {"d2", kDay2}, {"d3", kDay3}});
  // The body still states the anchored payload hash, so the change shows only when the hash is
  // recomputed from the payload itself.
  ledger.bodies["d2"] = R"({"payload":{"voucher_rows":[]},"payload_hash":")" +
                        ledger.anchors[1].PayloadHash + "\"}";
  cycleResult r = run();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "d2: 哈希链复算不一致");
  // d3 may have been requested ahead before the mismatch was found, so it is left out of the
  // comparison.
  EXPECT_EQ(targets("d2"), (std::vector<std::string>{"GET /ledger/anchors?after=", "GET /ledger/days/d1",
                                                 "GET /ledger/days/d2", "POST /nodes/heartbeat"}));
  // The position reported is the last good day: d1 and its chain value, not the day that failed.
  EXPECT_EQ(heartbeats()[0], "{\"chain_hash\":\"" + ledger.anchors[0].ChainHash +
                                 "\",\"message\":\"d2: 哈希链复算不一致\",\"name\":\"\","
                                 "\"node_id\":\"" + st.NodeID +
                                 "\",\"ok\":false,\"region\":\"绿色版\",\"tz\":\"UTC+08:00\","
                                 "\"verified_day\":\"d1\",\"version\":\"go-0.2.1\"}");
  // d1 alone is remembered; the day that failed its check is not recorded.
  EXPECT_EQ(st.Seen.size(), 1u);
}

// The walk ends at a rewritten day while a large day fetched ahead is still
// arriving, its scan on a thread of its own: the cycle ends with nothing left
// reading the abandoned body.
TEST_F(CycleTest, AWalkThatEndsLeavesNoScanOnADayStillArriving) {
  const std::string large =
      R"({"merchant_rows":[],"pad":")" + std::string(kScanBehindBytes, 'x') + "\"}";
  ledger = makeLedger({{"d1", kDay1}, {"d2", large}, {"d3", kDay2}, {"d4", kDay3}});
  // A body of null counts as a day whose hash does not match, not as a failed fetch, so the cycle
  // ends with a ledger verdict.
  ledger.bodies["d3"] = "null";
  // d4 declares a length well above kScanBehindBytes and its body never ends, so it is still
  // arriving when the walk stops at d3.
  ledger.overrides = {{"/ledger/days/d4", fakeReply{.declaredLength = 4 * kScanBehindBytes,
                                                    .endlessBody = true}}};
  cycleResult r = run();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "d3: 哈希链复算不一致");
  // d1 and the large d2 were finished before the mismatch, and both stay recorded.
  EXPECT_EQ(st.Seen.size(), 2u);
  EXPECT_NE(console.find("核验 d2 ✓ 哈希一致(商家 0 行 · 骑手 0 行 · 团购 0 行)"), std::string::npos);
}

TEST_F(CycleTest, MismatchOnTheFirstDayLeavesTheWalkPositionEmpty) {
  ledger = makeLedger({{"d1", kDay1}});
  ledger.bodies["d1"] = "null";
  config.name = "<me&you>";
  cycleResult r = run();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "d1: 哈希链复算不一致");
  EXPECT_TRUE(st.Seen.empty());
  EXPECT_EQ(heartbeats()[0], "{\"chain_hash\":\"\",\"message\":\"d1: 哈希链复算不一致\","
                             "\"name\":\"\\u003cme\\u0026you\\u003e\",\"node_id\":\"" +
                                 st.NodeID +
                                 "\",\"ok\":false,\"region\":\"绿色版\",\"tz\":\"UTC+08:00\","
                                 "\"verified_day\":\"\",\"version\":\"go-0.2.1\"}");
  // The state is saved even when nothing was witnessed, with an empty seen object.
  EXPECT_EQ(savedState(), "{\"node_id\":\"" + st.NodeID + "\",\"seen\":{}}");
}

}  // namespace
}  // namespace witness

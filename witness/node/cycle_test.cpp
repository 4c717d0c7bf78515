#include "witness/node/cycle.h"

#include <gtest/gtest.h>

#include "witness/core/test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/fake_platform/test_ledger.h"
#include "witness/core/cycle_logic.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/node/config.h"
#include "witness/node/cycle_harness.h"
#include "witness/node/day_fetcher.h"
#include "witness/node/day_scan.h"
#include "witness/node/walk_progress.h"

namespace witness {
namespace {

namespace fs = std::filesystem;

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size()))
    s.replace(i, from.size(), to);
  return s;
}

const char* kDay1 = R"({"merchant_rows":[{"o":"A1","food":100,"commission":6,"net":94}],
  "rider_rows":[{"o":1,"kind":"earning","amount":5}],"totals":{"merchant_net":250,
  "rider_amount":350,"platform_commission":50}})";
const char* kDay2 = R"({"voucher_rows":[{"p":"V","gross":999,"fee":29,"net":970}]})";
const char* kDay3 = R"({"merchant_rows":[],"totals":{"merchant_net":12345,"rider_amount":0,
  "platform_commission":-30}})";

std::string dim(const std::string& s) { return std::string(kDim) + s + std::string(kReset) + "\n"; }
std::string green(const std::string& s) {
  return std::string(kGreen) + s + std::string(kReset) + "\n";
}

struct CycleTest : ::testing::Test {
  scopedTempDir scratch{"witness-cycle-"};
  fs::path dir = scratch.path;
  fakePlatform platform;
  testLedger ledger;
  cycleHarness node{dir};
  state& st = node.st;
  std::string& console = node.console;
  cycleContext& ctx = node.ctx;
  settings& config = node.config;

  void SetUp() override {
    config.tz = "UTC+08:00";
    platform.start([this](const fakeRequest& r) { return serveLedger(ledger, r); });
  }
  void TearDown() override { platform.stop(); }

  cycleResult run() { return node.cycle(platform.url()); }
  // The requests in the order they arrived, except that days fetched side by
  // side may arrive in any order: each run of day requests is sorted (the
  // tests' day names sort in listing order). Days after `lastDay` are left
  // out: the walk may have asked for a few beyond where it stopped.
  std::vector<std::string> targets(std::string_view lastDay = "") {
    const std::string dayPrefix = "GET /ledger/days/";
    std::vector<std::string> t;
    for (const fakeRequest& r : platform.requests()) {
      std::string line = r.method + " " + r.target;
      bool isDay = line.starts_with(dayPrefix);
      if (isDay && !lastDay.empty() && std::string_view(line).substr(dayPrefix.size()) > lastDay) continue;
      t.push_back(line);
    }
    for (auto run = t.begin(); run != t.end();) {
      auto end = std::find_if(run, t.end(), [&](const std::string& x) { return !x.starts_with(dayPrefix); });
      std::sort(run, end);
      run = end == t.end() ? end : end + 1;
    }
    return t;
  }
  std::vector<std::string> heartbeats() {
    std::vector<std::string> h;
    for (const fakeRequest& r : platform.requests())
      if (r.target == "/nodes/heartbeat") h.push_back(r.body);
    return h;
  }
  std::string savedState() { return readFileBytes(dir / "witness-state.json"); }
};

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
    ASSERT_TRUE(doc);
    payload = canonical(rootOf(*doc));
  }
  struct outcome {
    cycleResult r;
    std::string console, state;
  };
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
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "d3: 商家行 1.234567e+06: 净额恒等式不成立", "d3: 商家行 1.234567e+06: 佣金超过 6%",
                       "d3: 商家行 #2: 不是对象", "d3: 骑手行 [1 x map[a:-0 b:<nil>]]: 配送费被冲减",
                       "d3: 住宿行 s1: 佣金超过 10%", "d5: 商家行 L: 净额恒等式不成立"}));
  EXPECT_EQ(canon.r.Problems, other.r.Problems);
  EXPECT_EQ(canon.console, other.console);
  EXPECT_EQ(canon.state, other.state);
}

TEST_F(CycleTest, RememberedDaysAreNotFetchedAgain) {
  ledger = makeLedger({{"d1", kDay1}, {"d2", kDay2}});
  ASSERT_TRUE(run().ok);
  std::string saved = savedState();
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
  EXPECT_NE(heartbeats()[0].find("\"verified_day\":\"d2\""), std::string::npos);
}

TEST_F(CycleTest, TotalsAreThoseOfTheLastFetchedDay) {
  ledger = makeLedger({{"d1", kDay1}, {"d2", kDay2}, {"d3", kDay3}});
  st.Seen.set("d3", ledger.anchors[2].ChainHash);
  cycleResult r = run();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "本轮核验 2 天 ✓ 账本可信(累计见证 3 天)");
  // d2 holds no totals object, so none are held when the walk ends at d3.
  EXPECT_EQ(console.find("分账核对"), std::string::npos);
}

TEST_F(CycleTest, RewrittenPayloadIsCaughtAndTheWalkStops) {
  ledger = makeLedger({{"d1", kDay1}, {"d2", kDay2}, {"d3", kDay3}});
  ledger.bodies["d2"] = R"({"payload":{"voucher_rows":[]},"payload_hash":")" +
                        ledger.anchors[1].PayloadHash + "\"}";
  cycleResult r = run();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "d2: 哈希链复算不一致");
  EXPECT_EQ(targets("d2"), (std::vector<std::string>{"GET /ledger/anchors?after=", "GET /ledger/days/d1",
                                                 "GET /ledger/days/d2", "POST /nodes/heartbeat"}));
  EXPECT_EQ(heartbeats()[0], "{\"chain_hash\":\"" + ledger.anchors[0].ChainHash +
                                 "\",\"message\":\"d2: 哈希链复算不一致\",\"name\":\"\","
                                 "\"node_id\":\"" + st.NodeID +
                                 "\",\"ok\":false,\"region\":\"绿色版\",\"tz\":\"UTC+08:00\","
                                 "\"verified_day\":\"d1\",\"version\":\"go-0.2.1\"}");
  EXPECT_EQ(st.Seen.size(), 1u);
}

// The walk ends at a rewritten day while a large day fetched ahead is still
// arriving, its scan on a thread of its own: the cycle ends with nothing left
// reading the abandoned body.
TEST_F(CycleTest, AWalkThatEndsLeavesNoScanOnADayStillArriving) {
  const std::string large =
      R"({"merchant_rows":[],"pad":")" + std::string(kScanBehindBytes, 'x') + "\"}";
  ledger = makeLedger({{"d1", kDay1}, {"d2", large}, {"d3", kDay2}, {"d4", kDay3}});
  ledger.bodies["d3"] = "null";
  ledger.overrides = {{"/ledger/days/d4", fakeReply{.declaredLength = 4 * kScanBehindBytes,
                                                    .endlessBody = true}}};
  cycleResult r = run();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "d3: 哈希链复算不一致");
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
  EXPECT_EQ(savedState(), "{\"node_id\":\"" + st.NodeID + "\",\"seen\":{}}");
}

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

TEST_F(CycleTest, TheTotalsLineNamesTheDayItsTotalsComeFrom) {
  ledger = makeLedger({{"d1", kDay1}, {"d2", kDay2}});
  st.Seen.set("d2", ledger.anchors[1].ChainHash);  // taken over after d1 is fetched
  cycleResult r = run();
  EXPECT_TRUE(r.ok);
  EXPECT_NE(console.find(green("  d1 分账核对 ✓ 商家 ¥2 · 骑手 ¥4 · 佣金 ¥0")),
            std::string::npos)
      << console;
}

TEST_F(CycleTest, AFailedDayAfterAProblemIsTheLastProblem) {
  ledger = makeLedger({{"d1", kDay1}, {"d2", kDay2}, {"d3", kDay3}});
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
  EXPECT_EQ(savedState(), "{\"node_id\":\"" + st.NodeID + "\",\"seen\":{\"d1\":\"" +
                              std::string(64, 'f') + "\"}}");
}

TEST_F(CycleTest, RowProblemsFailTheCycleWithoutAVerifiedLine) {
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
  EXPECT_EQ(r.message.size(), 200u);
}

TEST_F(CycleTest, ExactlyTwentyProblemsDoNotEndTheWalk) {
  ledger = makeLedger({{"a", "{}"}, {"b", "{}"}});
  for (int i = 0; i < 20; ++i) st.Seen.set("gone" + std::to_string(100 + i), "x");
  run();
  EXPECT_EQ(targets().size(), 4u);  // listing, a, b, heartbeat
}

TEST_F(CycleTest, ListingPagesFollowFullPagesOnly) {
  for (std::size_t total : {399u, 400u, 401u, 800u}) {
    std::vector<std::pair<std::string, std::string>> days;
    for (std::size_t i = 0; i < total; ++i) days.push_back({"d" + std::to_string(1000 + i), "{}"});
    ledger = makeLedger(days);
    for (const anchor& a : ledger.anchors) st.Seen.set(a.Day, a.ChainHash);
    platform.stop();
    platform.start([this](const fakeRequest& r) { return serveLedger(ledger, r); });
    cycleResult r = run();
    EXPECT_TRUE(r.ok) << r.message;
    std::vector<std::string> listing;
    for (const std::string& t : targets())
      if (t.starts_with("GET /ledger/anchors")) listing.push_back(t);
    std::vector<std::string> want = {"GET /ledger/anchors?after="};
    if (total >= 400) want.push_back("GET /ledger/anchors?after=d1399");
    if (total >= 800) want.push_back("GET /ledger/anchors?after=d1799");
    EXPECT_EQ(listing, want) << total;
    st.Seen.clear();
  }
}

TEST_F(CycleTest, AListingThatNeverAdvancesIsStopped) {
  std::vector<std::pair<std::string, std::string>> days;
  for (int i = 0; i < 400; ++i) days.push_back({"d" + std::to_string(1000 + i), "{}"});
  ledger = makeLedger(days);
  // Every page answers with the first 400 anchors again.
  ledger.overrides["/ledger/anchors?after=d1399"] = fakeReply{.body = anchorsJSON(ledger.anchors)};
  cycleResult r = run();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "连接失败: " + listingStuckText("d1399"));
  // The listing's two requests, and days the first page showed, each once,
  // fetched meanwhile.
  std::vector<std::string> t = targets();
  EXPECT_EQ(std::count_if(t.begin(), t.end(),
                          [](const std::string& x) { return x.starts_with("GET /ledger/anchors"); }),
            2);
  std::sort(t.begin(), t.end());
  EXPECT_EQ(std::adjacent_find(t.begin(), t.end()), t.end());
  EXPECT_LE(t.size(), 2 + kAnchorsPerPage);
  EXPECT_TRUE(heartbeats().empty());
}

TEST_F(CycleTest, EarlyFailuresEndTheCycleWithoutHeartbeat) {
  struct Case {
    std::string target;
    fakeReply reply;
    std::string message;
  } cases[] = {
      {"/ledger/anchors?after=", fakeReply{.status = 404},
       "连接失败: " + std::string(kNotFoundText) + ": BASE/ledger/anchors?after="},
      {"/ledger/anchors?after=", fakeReply{.status = 500},
       "连接失败: 平台的服务器出错(HTTP 500): BASE/ledger/anchors?after="},
      // A day's failure names the day and its URL; the first two rounds of a
      // refusal are no finding yet. There a 404 says the day has no record.
      {"/ledger/days/d2", fakeReply{.status = 404},
       "拉取账本失败: d2: 平台找不到这一天的记录(HTTP 404): BASE/ledger/days/d2"},
      {"/ledger/days/d2", fakeReply{.status = 403},
       "拉取账本失败: d2: 平台拒绝了请求(HTTP 403): BASE/ledger/days/d2"},
  };
  for (const Case& c : cases) {
    ledger = makeLedger({{"d1", kDay1}, {"d2", kDay2}});
    ledger.overrides[c.target] = c.reply;
    st.Seen.clear();
    ctx.outage = {};
    platform.stop();
    platform.start([this](const fakeRequest& r) { return serveLedger(ledger, r); });
    cycleResult r = run();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.Kind, c.target.starts_with("/ledger/anchors") ? verdictKind::listingFailure
                                                              : verdictKind::dayFetchFailure);
    EXPECT_EQ(r.message, replaceAll(c.message, "BASE", platform.url()));
    // The request and its status, for the log.
    EXPECT_TRUE(r.Detail.starts_with("GET " + platform.url() + c.target + ": HTTP ")) << r.Detail;
    EXPECT_TRUE(heartbeats().empty());
    // A failed listing saves nothing; a failed day saves what was witnessed
    // before it.
    if (c.target.starts_with("/ledger/anchors")) {
      EXPECT_FALSE(fs::exists(dir / "witness-state.json"));
    } else {
      EXPECT_EQ(savedState(), "{\"node_id\":\"" + st.NodeID + "\",\"seen\":{\"d1\":\"" +
                                  ledger.anchors[0].ChainHash + "\"}}");
    }
    fs::remove(dir / "witness-state.json");
  }
  EXPECT_EQ(st.Seen.size(), 1u);
}

TEST_F(CycleTest, MalformedBodiesFailWithTheReadersDescription) {
  struct Case {
    std::string target, body, prefix;
  } cases[] = {
      {"/ledger/anchors?after=", R"({"day":"d1"})", "连接失败: "},
      {"/ledger/anchors?after=", "[{\"day\":", "连接失败: "},
      {"/ledger/anchors?after=", "", "连接失败: "},
      // A day whose body is no day record is withheld: a ledger finding at
      // once, with the reader's words and the URL.
      {"/ledger/days/d1", R"({"payload":[]})", "平台列出了 d1 却拿不出可用的记录: "},
      {"/ledger/days/d1", R"({"payload":{"a":1e309}})", "平台列出了 d1 却拿不出可用的记录: "},
      {"/ledger/days/d1", std::string(10001, '[') , "平台列出了 d1 却拿不出可用的记录: "},
  };
  for (const Case& c : cases) {
    ledger = makeLedger({{"d1", kDay1}});
    ledger.overrides[c.target] = fakeReply{.body = c.body};
    ctx.outage = {};
    platform.stop();
    platform.start([this](const fakeRequest& r) { return serveLedger(ledger, r); });
    cycleResult r = run();
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.starts_with(c.prefix)) << r.message;
    EXPECT_GT(r.message.size(), c.prefix.size()) << c.body;
    if (c.target.starts_with("/ledger/days/")) {
      EXPECT_EQ(r.Kind, verdictKind::ledgerProblems);
      EXPECT_TRUE(r.message.ends_with(": " + platform.url("/ledger/days/d1"))) << r.message;
    }
  }
}

TEST_F(CycleTest, EmptyListingWithNothingRemembered) {
  ledger = makeLedger({});
  ledger.overrides["/ledger/anchors?after="] = fakeReply{.body = "null"};
  cycleResult r = run();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "账本无新增,历史 0 天完好");
  EXPECT_EQ(heartbeats()[0], "{\"chain_hash\":\"\",\"message\":\"\",\"name\":\"\",\"node_id\":\"" +
                                 st.NodeID +
                                 "\",\"ok\":true,\"region\":\"绿色版\",\"tz\":\"UTC+08:00\","
                                 "\"verified_day\":\"\",\"version\":\"go-0.2.1\"}");
}

TEST_F(CycleTest, SummaryRepliesDecideTheOnlineLine) {
  struct Case {
    fakeReply reply;
    std::string line;
  } cases[] = {
      {fakeReply{.body = R"({"online":3})"}, "3"},
      {fakeReply{.body = R"({"Online":4})"}, "4"},
      {fakeReply{.body = R"({"online":0})"}, ""},
      {fakeReply{.body = R"({"online":-1})"}, ""},
      {fakeReply{.body = R"({"online":null})"}, ""},
      {fakeReply{.body = R"({})"}, ""},
      {fakeReply{.body = R"({"online":2.5})"}, ""},
      {fakeReply{.body = R"({"online":3.0})"}, ""},
      {fakeReply{.body = R"({"online":1e3})"}, ""},
      {fakeReply{.body = R"({"online":"3"})"}, ""},
      {fakeReply{.status = 404}, ""},
      {fakeReply{.status = 500, .body = R"({"online":3})"}, ""},
      {fakeReply{.raw = std::string("")}, ""},
  };
  for (const Case& c : cases) {
    ledger = makeLedger({});
    ledger.overrides["/nodes/summary"] = c.reply;
    platform.stop();
    platform.start([this](const fakeRequest& r) { return serveLedger(ledger, r); });
    cycleResult r = run();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(console, c.line.empty() ? "" : dim("  全网在线见证节点:" + c.line + " 个(含你)"))
        << c.reply.body;
  }
}

TEST_F(CycleTest, HeartbeatFailuresChangeNothing) {
  httpClientPtr quick = newHttpClient(std::chrono::milliseconds(1000));
  ctx.http = quick.get();
  for (fakeReply reply : {fakeReply{.status = 500}, fakeReply{.raw = std::string("")},
                          fakeReply{.stallAfterHeaders = true},
                          fakeReply{.delay = std::chrono::milliseconds(10000)}}) {
    ledger = makeLedger({{"d1", kDay2}});
    ledger.overrides["/nodes/heartbeat"] = reply;
    st.Seen.clear();
    platform.stop();
    platform.start([this](const fakeRequest& r) { return serveLedger(ledger, r); });
    cycleResult r = run();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, "本轮核验 1 天 ✓ 账本可信(累计见证 1 天)");
    EXPECT_EQ(console, dim("  核验 d1 ✓ 哈希一致(商家 0 行 · 骑手 0 行 · 团购 1 行)") +
                           dim("  全网在线见证节点:3 个(含你)"));
  }
}

TEST_F(CycleTest, ControlCharactersFromThePlatformNeverReachTheConsoleRaw) {
  // A day text holding an OSC 52 clipboard write, BEL, a C1 CSI and U+2028.
  std::string evil = "d\x1b]52;c;aGk=\x07\xC2\x9B" "2J\xE2\x80\xA8";
  ledger = makeLedger({{evil, kDay2}});
  cycleResult r = run();
  // Whatever the client makes of such a URL, the texts reach the console and
  // the log only in escaped form.
  say(ctx.out, kBoldRed, "  %s", {r.message});
  if (r.ok) {
    EXPECT_NE(console.find("核验 d\\x1b]52;c;aGk=\\x07\\u009b2J\\u2028 ✓"), std::string::npos);
  }
  std::string log = readFileBytes(dir / "witness-log.txt");
  for (const std::string& out : {console, log}) {
    EXPECT_EQ(out.find("\x1b]"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
    EXPECT_EQ(out.find("\xC2\x9B"), std::string::npos) << out;
    EXPECT_EQ(out.find("\xE2\x80\xA8"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace witness

namespace witness {
namespace {

// Strips the "YYYY-MM-DD hh:mm:ss " stamps, the only bytes of the log that vary.
std::string unstamped(std::string log) {
  std::string out;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size() - 1;
    std::string line = log.substr(at, end + 1 - at);
    line.erase(0, std::min<std::size_t>(line.size(), std::string_view("2024-05-01 12:00:00 ").size()));
    out += line;
    at = end + 1;
  }
  return out;
}

// Days fetched ahead and answered out of order change nothing the user or the
// platform's heartbeat sees: each run is compared with a run whose replies
// come back at once, in order.
TEST_F(CycleTest, FetchingAheadChangesNothingSeenAndKeepsFourInFlightAtMost) {
  const char* kBadRow = R"({"merchant_rows":[{"o":7,"food":100,"commission":8,"net":93}]})";
  struct {
    const char* name;
    int badRowDay;  // 0: none
    void (*spoil)(testLedger&);
    const char* message;
  } cases[] = {
      {"clean", 0, [](testLedger&) {}, "本轮核验 8 天 ✓ 账本可信(累计见证 12 天)"},
      {"rewritten day", 0,
       [](testLedger& l) {
         l.bodies["d06"] = R"({"payload":{"voucher_rows":[]},"payload_hash":")" +
                           l.anchors[5].PayloadHash + "\"}";
       },
       "d06: 哈希链复算不一致"},
      // After the problem remembered days are still taken over, unfetched.
      {"row problem", 5, [](testLedger&) {}, "d05: 商家行 7: 净额恒等式不成立; d05: 商家行 7: 佣金超过 6%"},
      // The first failing day's text: HTTP 500, not d09's 503.
      {"failing days", 0,
       [](testLedger& l) {
         l.overrides["/ledger/days/d07"] = fakeReply{.status = 500};
         l.overrides["/ledger/days/d09"] = fakeReply{.status = 503};
       },
       "拉取账本失败: d07: 平台的服务器出错(HTTP 500): BASE/ledger/days/d07"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    struct seen {
      cycleResult r;
      std::string console, state, log;
      std::vector<std::string> heartbeats;
      int mostAwaiting = 0;
    } runs[2];
    for (int delayed = 0; delayed < 2; ++delayed) {
      std::vector<std::pair<std::string, std::string>> days;
      for (int i = 1; i <= 12; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "d%02d", i);
        days.emplace_back(name, i == tc.badRowDay ? kBadRow : i % 2 == 0 ? kDay1 : kDay2);
      }
      ledger = makeLedger(days);
      tc.spoil(ledger);
      st = state{};
      st.NodeID = "0123456789abcdef0123456789abcdef";
      // Some days remembered: the walk takes them over while nothing is wrong.
      for (int i : {2, 4, 8, 10}) st.Seen.set(days[i - 1].first, ledger.anchors[i - 1].ChainHash);
      fs::remove(dir / "witness-state.json");
      fs::remove(dir / "witness-log.txt");
      platform.stop();
      platform.countAwaiting = "/ledger/days/";
      // Delayed: the first day answers last, each later one sooner.
      platform.start([this, delayed](const fakeRequest& r) {
        fakeReply reply = serveLedger(ledger, r);
        if (delayed && r.target.starts_with("/ledger/days/d")) {
          int n = std::stoi(r.target.substr(std::string("/ledger/days/d").size()));
          reply.delay = std::chrono::milliseconds(n == 1 ? 300 : 10 * (13 - n));
        }
        return reply;
      });
      seen& s = runs[delayed];
      ctx.outage = {};
      s.r = run();
      // The two platforms listen on two ports.
      s.r.message = replaceAll(s.r.message, platform.url(), "BASE");
      s.console = replaceAll(console, platform.url(), "BASE");
      s.state = savedState();
      s.log = replaceAll(unstamped(readFileBytes(dir / "witness-log.txt")), platform.url(), "BASE");
      s.heartbeats = heartbeats();
      for (std::string& h : s.heartbeats) h = replaceAll(h, platform.url(), "BASE");
      s.mostAwaiting = platform.mostAwaiting();
    }
    EXPECT_EQ(runs[1].r.message, tc.message);
    EXPECT_EQ(runs[1].r.ok, std::string_view(tc.name) == "clean");
    EXPECT_EQ(runs[1].r.ok, runs[0].r.ok);
    EXPECT_EQ(runs[1].r.message, runs[0].r.message);
    EXPECT_EQ(runs[1].console, runs[0].console);
    EXPECT_EQ(runs[1].state, runs[0].state);
    EXPECT_EQ(runs[1].log, runs[0].log);
    EXPECT_EQ(runs[1].heartbeats, runs[0].heartbeats);
    EXPECT_LE(runs[1].mostAwaiting, static_cast<int>(kDaysInFlight));
    // While the first day is held back, the next ones are asked for.
    EXPECT_GE(runs[1].mostAwaiting, 2);
  }
}

// The days the listing's first pages show are fetched while its later pages
// arrive, never more than four at once; the cycle's lines, verdict and state
// are those of the walk as ever, and a later page that fails ends the cycle
// as before the walk: the same text, nothing shown, saved or posted.
TEST_F(CycleTest, DaysAreFetchedWhileTheListingArrives) {
  std::vector<std::pair<std::string, std::string>> days;
  for (int i = 0; i < 900; ++i) days.push_back({"d" + std::to_string(1000 + i), kDay1});
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "the last page fails" : "clean");
    ledger = makeLedger(days);
    const std::string last = "/ledger/anchors?after=" + days[799].first;
    if (failing) ledger.overrides[last] = fakeReply{.status = 500};
    st = state{};
    st.NodeID = "0123456789abcdef0123456789abcdef";
    fs::remove(dir / "witness-state.json");
    console.clear();
    platform.stop();
    platform.countAwaiting = "/ledger/days/";
    platform.start([this](const fakeRequest& r) { return serveLedger(ledger, r); });
    cycleResult r = run();
    const std::vector<fakeRequest> seen = platform.requests();
    auto lastPage = std::find_if(seen.begin(), seen.end(),
                                 [&](const fakeRequest& q) { return q.target == last; });
    ASSERT_NE(lastPage, seen.end());
    EXPECT_TRUE(std::any_of(seen.begin(), lastPage, [](const fakeRequest& q) {
      return q.target.starts_with("/ledger/days/");
    }));
    EXPECT_LE(platform.mostAwaiting(), static_cast<int>(kDaysInFlight));
    if (failing) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.message, "连接失败: 平台的服务器出错(HTTP 500): " + platform.url(last));
      EXPECT_EQ(console, "");
      EXPECT_FALSE(fs::exists(dir / "witness-state.json"));
      EXPECT_TRUE(heartbeats().empty());
    } else {
      EXPECT_TRUE(r.ok) << r.message;
      EXPECT_EQ(r.message, "本轮核验 900 天 ✓ 账本可信(累计见证 900 天)");
      EXPECT_EQ(st.Seen.size(), 900u);
      EXPECT_EQ(heartbeats().size(), 1u);
      std::string lines;
      for (const auto& [day, payload] : days)
        lines += dim("  核验 " + day + " ✓ 哈希一致(商家 1 行 · 骑手 1 行 · 团购 0 行)");
      EXPECT_TRUE(console.starts_with(lines));
    }
  }
}

}  // namespace
}  // namespace witness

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

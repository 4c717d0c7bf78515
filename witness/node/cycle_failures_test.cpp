// The listing's pages, and the failures that end a cycle.
#include "witness/node/cycle.h"

#include <gtest/gtest.h>

#include "witness/node/config.h"
#include "witness/core/ledger/cycle_logic.h"
#include "witness/node/cycle_test_fixture.h"

namespace witness {
namespace {

// A full page of 400 leads to another request, a shorter one ends the listing. Names start at
// d1000, so the 400th day is d1399 and the 800th d1799: 399 days take one request, 400 and 401
// take two, 800 take three, the last answered with no days.
TEST_F(CycleTest, ListingPagesFollowFullPagesOnly) {
  for (std::size_t total : {399u, 400u, 401u, 800u}) {
    std::vector<std::pair<std::string, std::string>> days;
    for (std::size_t i = 0; i < total; ++i) days.push_back({"d" + std::to_string(1000 + i), "{}"});
    ledger = makeLedger(days);
    // Remembering each day with its listed value lets the walk take the days over, so the round is
    // about the listing alone.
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
    // The next size starts with nothing remembered from this one.
    st.Seen.clear();
  }
}

// The full first page makes the listing ask for what follows d1399, and the answer ends at d1399
// again. Without a stop the same request would repeat forever.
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
  // In the sorted list equal targets would be neighbours, so finding none proves that nothing was
  // requested twice.
  EXPECT_EQ(std::adjacent_find(t.begin(), t.end()), t.end());
  // An upper bound only: how many days are fetched before the listing fails depends on timing.
  EXPECT_LE(t.size(), 2 + kAnchorsPerPage);
  EXPECT_TRUE(heartbeats().empty());
}

// A refused listing and a refused day both end the cycle before the heartbeat, but with different
// verdict kinds and different effects on the saved state.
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
    // A day case leaves d1 remembered; clearing it makes the next case witness d1 anew.
    st.Seen.clear();
    // The count of rounds a day was withheld carries over in ctx, and two cases refuse d2. Without
    // the reset the second would count as a further round of the first.
    ctx.outage = {};
    platform.stop();
    platform.start([this](const fakeRequest& r) { return serveLedger(ledger, r); });
    cycleResult r = run();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.Kind, c.target.starts_with("/ledger/anchors") ? verdictKind::listingFailure
                                                              : verdictKind::dayFetchFailure);
    // The platform's address is known only while it runs, so the table holds BASE in its place.
    EXPECT_EQ(r.message, replaceAll(c.message, "BASE", platform.url()));
    // The request and its status, for the log.
    EXPECT_TRUE(r.Detail.starts_with("GET " + platform.url() + c.target + ": HTTP ")) << r.Detail;
    EXPECT_TRUE(heartbeats().empty());
    // A failed listing saves nothing; a failed day saves what was witnessed
    // before it.
    if (c.target.starts_with("/ledger/anchors")) {
      EXPECT_FALSE(fs::exists(dir / "witness-state.json"));
    } else {
      // d1 was witnessed before d2 failed, so it alone is saved.
      EXPECT_EQ(savedState(), "{\"node_id\":\"" + st.NodeID + "\",\"seen\":{\"d1\":\"" +
                                  ledger.anchors[0].ChainHash + "\"}}");
    }
    // A file left behind would satisfy the next day case even if that cycle saved nothing, since
    // both expect the same content.
    fs::remove(dir / "witness-state.json");
  }
  EXPECT_EQ(st.Seen.size(), 1u);
}

// The same kind of bad body gives two verdicts: in the listing it is a failed connection, in a
// day's record a finding against the ledger. The number 1e309 is valid JSON grammar but lies
// beyond the largest double, about 1.8e308, and must be refused too.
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
    // Each case has to give its finding in its first round, with no count carried over from the
    // case before.
    ctx.outage = {};
    platform.stop();
    platform.start([this](const fakeRequest& r) { return serveLedger(ledger, r); });
    cycleResult r = run();
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.starts_with(c.prefix)) << r.message;
    // The message must be longer than its prefix, so a failure without any description would not
    // pass.
    EXPECT_GT(r.message.size(), c.prefix.size()) << c.body;
    if (c.target.starts_with("/ledger/days/")) {
      EXPECT_EQ(r.Kind, verdictKind::ledgerProblems);
      EXPECT_TRUE(r.message.ends_with(": " + platform.url("/ledger/days/d1"))) << r.message;
    }
  }
}

// A body of null counts as a listing without days, not as a malformed one. The cycle is clean and
// still posts its heartbeat.
TEST_F(CycleTest, EmptyListingWithNothingRemembered) {
  ledger = makeLedger({});
  ledger.overrides["/ledger/anchors?after="] = fakeReply{.body = "null"};
  cycleResult r = run();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "账本无新增,历史 0 天完好");
  // With no day walked, verified_day and chain_hash are sent as empty strings rather than left
  // out. The whole body is compared, so the order of its keys is fixed here as well.
  EXPECT_EQ(heartbeats()[0], "{\"chain_hash\":\"\",\"message\":\"\",\"name\":\"\",\"node_id\":\"" +
                                 st.NodeID +
                                 "\",\"ok\":true,\"region\":\"绿色版\",\"tz\":\"UTC+08:00\","
                                 "\"verified_day\":\"\",\"version\":\"go-0.2.1\"}");
}

}  // namespace
}  // namespace witness

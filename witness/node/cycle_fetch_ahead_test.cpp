// Days fetched ahead of the walk and while the listing arrives.
#include "witness/node/cycle.h"

#include <gtest/gtest.h>

#include "witness/node/config.h"
#include "witness/node/day_fetcher.h"
#include "witness/node/cycle_test_fixture.h"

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

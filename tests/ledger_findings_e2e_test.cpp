// End-to-end: what the node keeps reporting about a ledger whose history was
// rewritten, and how a failed day fetch meets a finding already made.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "tests/node_fixture.h"

namespace witness {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::runResult;
using e2e::writeFile;

const char* kTotals = R"({"totals":{"merchant_net":9400,"rider_amount":500,"platform_commission":600}})";

struct FindingsE2E : e2e::nodeFixture {
  // A fresh platform (and request record) serving `ledger`.
  void restart() { startPlatform(); }
  runResult once() { return runOnce(); }
  std::string stateWith(const std::string& seen) {
    return "{\"node_id\":\"0123456789abcdef0123456789abcdef\",\"seen\":{" + seen + "}}";
  }
};

// The alarm line of a verdict, as the console shows it.
std::string alarmLine(const std::string& message) {
  return "\x1b[1m\x1b[31m  " + message + "\x1b[0m\n";
}

TEST_F(FindingsE2E, ARewrittenDayIsReportedInEveryCycleAndTheWitnessedValueKept) {
  std::vector<std::pair<std::string, std::string>> days = {
      {"2024-05-01", "{}"}, {"2024-05-02", kTotals}, {"2024-05-03", "{}"}};
  ledger = makeLedger(days);
  ASSERT_EQ(once().status, 0);
  std::string witnessed = readFileBytes(dir / "witness-state.json");

  // The platform rewrites 2024-05-02 consistently: payload, payload_hash and
  // every later chain_hash recomputed.
  days[1].second = R"({"totals":{"merchant_net":1,"rider_amount":500,"platform_commission":600}})";
  ledger = makeLedger(days);
  const std::string message = "锚点被改: 2024-05-02; 锚点被改: 2024-05-03";
  for (int cycle = 0; cycle < 2; ++cycle) {
    restart();
    runResult r = once();
    EXPECT_EQ(r.status, 1) << "cycle " << cycle;
    EXPECT_NE(r.out.find(alarmLine(message)), std::string::npos) << r.out;
    EXPECT_EQ(readFileBytes(dir / "witness-state.json"), witnessed) << "cycle " << cycle;
    ASSERT_EQ(heartbeats().size(), 1u);
    EXPECT_NE(heartbeats()[0].find("\"message\":\"" + message + "\""), std::string::npos);
  }
}

TEST_F(FindingsE2E, ADayListedWithTwoChainValuesSoundsTheAlarm) {
  ledger = makeLedger({{"d1", "{}"}, {"d2", "{}"}});
  std::vector<anchor> listed = ledger.anchors;
  listed.insert(listed.begin() + 1, ledger.anchors[1]);
  listed[1].ChainHash = std::string(64, 'a');
  ledger.overrides["/ledger/anchors?after="] = fakeReply{.body = anchorsJSON(listed)};
  runResult r = once();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(alarmLine("锚点冲突: d2; d2: 哈希链复算不一致")), std::string::npos) << r.out;
  // One GET of the day however often it is listed: the repeat is checked
  // from the record fetched for its first entry.
  int gets = 0;
  for (const fakeRequest& q : platform.requests()) gets += q.target == "/ledger/days/d2";
  EXPECT_EQ(gets, 1);
}

TEST_F(FindingsE2E, TheTotalsLineNamesTheDayItsTotalsComeFrom) {
  ledger = makeLedger({{"d1", kTotals}, {"d2", "{}"}});
  // d2 is remembered, so it is taken over after d1 is fetched.
  writeFile(dir / "witness-state.json",
            stateWith("\"d2\":\"" + ledger.anchors[1].ChainHash + "\""));
  runResult r = once();
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\x1b[32m  d1 分账核对 ✓ 商家 ¥94 · 骑手 ¥5 · 佣金 ¥6\x1b[0m\n"),
            std::string::npos)
      << r.out;
}

// A day that cannot be fetched: with nothing found before it the verdict is
// the fetch failure and what was verified is kept; after a finding it is the
// finding's last problem, and the cycle closes as after any other walk.
TEST_F(FindingsE2E, AFailedDayFetchNeverHidesAFinding) {
  ledger = makeLedger({{"d1", "{}"}, {"d2", "{}"}, {"d3", "{}"}});
  ledger.overrides["/ledger/days/d2"] = fakeReply{.status = 500};
  const std::string d1 = "\"d1\":\"" + ledger.anchors[0].ChainHash + "\"";

  // Nothing found before the failure.
  runResult r = once();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\x1b[33m  拉取账本失败: d2: 平台的服务器出错(HTTP 500): " + platform.url() +
                       "/ledger/days/d2\x1b[0m\n"),
            std::string::npos)
      << r.out;
  std::string state = readFileBytes(dir / "witness-state.json");
  EXPECT_NE(state.find(d1), std::string::npos) << state;
  EXPECT_TRUE(heartbeats().empty());
  // The next run takes d1 over unfetched.
  restart();
  r = once();
  EXPECT_EQ(r.status, 1);
  for (const fakeRequest& q : platform.requests()) EXPECT_NE(q.target, "/ledger/days/d1");

  // A remembered day changed, then the later day fails: once and endless.
  // (Each time its first failure: a day failing round after round is
  // withheld, which FindingsE2E.AWithheldDay* shows.)
  const std::string changed = stateWith("\"d1\":\"" + std::string(64, 'f') + "\"");
  for (bool endless : {false, true}) {
    writeFile(dir / "witness-state.json", changed);
    fs::remove(dir / "witness-outage.json");
    restart();
    const std::string message =
        "锚点被改: d1; 拉取账本失败: d2: 平台的服务器出错(HTTP 500): " + platform.url() + "/ledger/days/d2";
    r = endless ? e2e::runNode(exe, dir, {}, env, "保持窗口开启即持续见证") : once();
    EXPECT_EQ(r.status, endless ? -1 : 1);
    EXPECT_NE(r.out.find(alarmLine(message)), std::string::npos) << r.out;
    EXPECT_EQ(endless, r.out.find("保持窗口开启即持续见证") != std::string::npos);
    EXPECT_EQ(readFileBytes(dir / "witness-state.json"), changed);
    ASSERT_EQ(heartbeats().size(), 1u);
    EXPECT_NE(heartbeats()[0].find("\"message\":\"" + message + "\",\"name\":\"\",\"node_id\":"
                                   "\"0123456789abcdef0123456789abcdef\",\"ok\":false"),
              std::string::npos)
        << heartbeats()[0];
  }
}

// A day whose rows break the rules is reported in every cycle, across
// restarts, for as long as it is listed with the chain value it had; a later
// rewrite of it is caught as such. Without a finding the state file keeps its
// exact form.
TEST_F(FindingsE2E, ARowBreachStaysReportedUntilTheDayIsRewritten) {
  const char* kBad = R"({"merchant_rows":[{"o":"A2","food":100,"commission":6,"net":90}]})";
  std::vector<std::pair<std::string, std::string>> days = {
      {"2024-05-04", "{}"}, {"2024-05-05", kBad}, {"2024-05-06", "{}"}};
  ledger = makeLedger(days);
  const std::string breach = "2024-05-05: 商家行 A2: 净额恒等式不成立";
  for (int cycle = 0; cycle < 3; ++cycle) {
    restart();
    runResult r = once();
    EXPECT_EQ(r.status, 1) << "cycle " << cycle;
    EXPECT_NE(r.out.find(alarmLine(breach)), std::string::npos) << r.out;
    ASSERT_EQ(heartbeats().size(), 1u);
    EXPECT_NE(heartbeats()[0].find("\"message\":\"" + breach + "\""), std::string::npos);
  }
  // Only the first cycle fetched the days.
  for (const fakeRequest& q : platform.requests()) EXPECT_FALSE(q.target.starts_with("/ledger/days/"));
  std::string state = readFileBytes(dir / "witness-state.json");
  EXPECT_TRUE(state.starts_with("{\"node_id\":\"")) << state;
  EXPECT_TRUE(state.ends_with("\"2024-05-06\":\"" + ledger.anchors[2].ChainHash + "\"}}")) << state;

  // Rewritten, rows repaired: the rewrite is what is reported now.
  days[1].second = "{}";
  ledger = makeLedger(days);
  restart();
  runResult r = once();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(alarmLine("锚点被改: 2024-05-05; 锚点被改: 2024-05-06")), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("净额恒等式不成立"), std::string::npos) << r.out;
}

// A findings file that cannot be read (emptied, cut short) never lets a
// finding vanish: it is set aside with a line, and the next walk fetches the
// remembered days and checks their rows again, killed or not halfway.
TEST_F(FindingsE2E, ADamagedFindingsFileIsSetAsideAndTheRowsCheckedAgain) {
  const char* kBad = R"({"merchant_rows":[{"o":"A2","food":100,"commission":6,"net":90}]})";
  ledger = makeLedger({{"2024-05-04", "{}"}, {"2024-05-05", kBad}, {"2024-05-06", "{}"}});
  const std::string breach = "2024-05-05: 商家行 A2: 净额恒等式不成立";
  ASSERT_EQ(once().status, 1);
  const std::string findings = readFileBytes(dir / "witness-findings.json");
  for (const std::string& damage : {std::string(), findings.substr(0, findings.size() / 2)}) {
    SCOPED_TRACE(damage);
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().starts_with("witness-findings.json.unreadable-"))
        fs::remove(e.path());
    writeFile(dir / "witness-findings.json", damage);
    // The first run after the damage fails before its walk ends (a day does
    // not come); the next one still checks the rows again.
    ledger.overrides["/ledger/days/2024-05-06"] = fakeReply{.status = 503};
    restart();
    runResult r = once();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("  发现记录文件无法读取,已另存为 witness-findings.json.unreadable-"),
              std::string::npos)
        << r.out;
    ledger.overrides.clear();
    restart();
    r = once();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(alarmLine(breach)), std::string::npos) << r.out;
    int fetched = 0;
    for (const fakeRequest& q : platform.requests()) fetched += q.target.starts_with("/ledger/days/");
    EXPECT_EQ(fetched, 3);
    EXPECT_EQ(readFileBytes(dir / "witness-findings.json"), findings);
    // Checked once again; from now on the finding stands as before.
    restart();
    r = once();
    EXPECT_NE(r.out.find(alarmLine(breach)), std::string::npos) << r.out;
    for (const fakeRequest& q : platform.requests()) EXPECT_FALSE(q.target.starts_with("/ledger/days/"));
  }
}

// No finding, no extra file: a clean ledger leaves only the state file's
// own form beside the node.
TEST_F(FindingsE2E, ACleanLedgerLeavesNoFindingsFile) {
  ledger = makeLedger({{"d1", "{}"}});
  EXPECT_EQ(once().status, 0);
  EXPECT_FALSE(fs::exists(dir / "witness-findings.json"));
  EXPECT_FALSE(fs::exists(dir / "witness-outage.json"));
}

// A message cut at 200 bytes is followed, inside the block, by every problem
// in full, up to 20, then the count.
TEST_F(FindingsE2E, TheAlarmBlockHoldsEveryProblemInFull) {
  for (int rows : {5, 25}) {
    SCOPED_TRACE(rows);
    std::string payload = R"({"merchant_rows":[)";
    for (int i = 0; i < rows; ++i)
      payload += std::string(i > 0 ? "," : "") + R"({"o":"A)" + std::to_string(100 + i) +
                 R"(","food":100,"commission":6,"net":90})";
    payload += "]}";
    fs::remove(dir / "witness-state.json");
    fs::remove(dir / "witness-findings.json");
    ledger = makeLedger({{"2024-05-05", payload}});
    restart();
    runResult r = once();
    EXPECT_EQ(r.status, 1);
    // After the message line, cut as it always was.
    std::string message = "\x1b[1m\x1b[31m  2024-05-05: 商家行 A100: 净额恒等式不成立; 2024-05-05: ";
    std::string block;
    for (int i = 0; i < rows && i < 20; ++i)
      block += alarmLine("2024-05-05: 商家行 A" + std::to_string(100 + i) + ": 净额恒等式不成立");
    if (rows > 20) block += alarmLine("…共 " + std::to_string(rows) + " 个问题,完整列表见证据文件夹 finding.txt");
    block += "\x1b[1m\x1b[31m" + std::string(56, '!') + "\x1b[0m\n";
    std::size_t at = r.out.find(message);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(block), r.out.find('\n', at) + 1) << r.out;
  }
}

}  // namespace
}  // namespace witness

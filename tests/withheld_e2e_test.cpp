// End-to-end: a day the listing names and whose record the platform will not
// give is a finding about the ledger, not an outage. A record past its size
// limit, or a body that is no day record, is one at once; a refusal (404,
// 500, a body cut short) is shown as a failed fetch for two rounds in a row
// and becomes the finding on the third; one that recovers stays calm. The
// finding sounds the alarm as a ledger problem, names the day and the URL,
// and leaves evidence (the listing, and what the refusal said) that
// witness-verify tells as the node's own claim.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/evidence_support.h"
#include "tests/node_fixture.h"
#include "witness/core/evidence/evidence_format.h"

namespace witness {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::runResult;

const std::string kRed = "\x1b[1m\x1b[31m  ", kYellow = "\x1b[33m  ", kEnd = "\x1b[0m\n";

struct WithheldE2E : e2e::nodeFixture {
  void SetUp() override {
    nodeFixture::SetUp();
    ledger = makeLedger({{"d1", "{}"}, {"d2", "{}"}, {"d3", "{}"}});
    env.push_back(e2e::alarmToFile("!WITNESS_VERDICT!", "\"$WITNESS_VERDICT\""));
  }
  // Each case from scratch: no state, no count, no evidence, no alarm.
  void fresh() {
    for (const char* f : {"witness-state.json", "witness-outage.json", "witness-alarm.json", "alarm.txt"})
      fs::remove(dir / f);
    fs::remove_all(dir / "witness-evidence");
  }
  std::string url(const std::string& day) { return platform.url("/ledger/days/" + day); }
  // What the alarm command heard, or empty when it did not run.
  std::string verdictHeard() {
    std::string got = e2e::waitForFile(dir / "alarm.txt");
    fs::remove(dir / "alarm.txt");
    return got;
  }
  // The round found d3 withheld with `text`: the red block, the alarm,
  // and a folder holding the listing and the refusal, which witness-verify
  // tells as this node's own claim.
  void expectWithheld(const runResult& r, const std::string& text, int status,
                      const std::string& firstBytes) {
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(kRed + text + kEnd), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("暂时连不上平台"), std::string::npos) << r.out;
    EXPECT_EQ(verdictHeard(), "ledger");
    std::vector<fs::path> folders = e2e::savedFolders(dir);
    ASSERT_EQ(folders.size(), 1u) << r.out;
    auto responses = decodeResponses(readFileBytes(folders[0] / kResponsesFileName));
    ASSERT_TRUE(responses.has_value()) << responses.error();
    const savedResponse* refusal = nullptr;
    for (const savedResponse& s : *responses)
      if (s.Kind == "refusal") refusal = &s;
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->Day, "d3");
    EXPECT_EQ(refusal->Status, status);
    EXPECT_EQ(readFileBytes(folders[0] / refusal->File), firstBytes);
    if (status >= 400) {
      EXPECT_NE(refusal->Headers.find("X-Refused: yes\n"), std::string::npos) << refusal->Headers;
    }
    runResult v = e2e::runVerify(dir, {folders[0].string()});
    EXPECT_EQ(v.status, 3) << v.out;
    EXPECT_NE(v.out.find("• 本节点的记录称 / this node's record says: " + text), std::string::npos)
        << v.out;
  }
};

TEST_F(WithheldE2E, ARecordPastItsLimitOrNoRecordIsWithheldAtOnce) {
  struct {
    const char* name;
    fakeReply reply;
    std::string why, firstBytes;
    bool underWine;
  } cases[] = {
      {"past the limit", fakeReply{.declaredLength = std::size_t{300} << 20, .endlessBody = true},
       "平台的回答超过了节点的上限,已放弃", "", false},
      {"a payload that is no object", fakeReply{.body = R"({"payload":[]})"},
       "day record member \"payload\" is an array, expected an object", R"({"payload":[]})", true},
      {"a page, no JSON", fakeReply{.body = "<html>maintenance</html>"}, "", "<html>maintenance</html>",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (e2e::underWine() && !c.underWine) continue;
    fresh();
    ledger.overrides = {{"/ledger/days/d3", c.reply}};
    runResult r = runOnce();
    std::string text = "平台列出了 d3 却拿不出可用的记录: " + c.why;
    if (c.why.empty()) {
      // The reader's own words: only what surrounds them is fixed.
      std::size_t at = r.out.find(kRed + text);
      ASSERT_NE(at, std::string::npos) << r.out;
      EXPECT_EQ(r.out.substr(at, r.out.find('\n', at) + 1 - at).ends_with(": " + url("d3") + kEnd), true)
          << r.out;
      continue;
    }
    text += ": " + url("d3");
    expectWithheld(r, text, c.reply.status == 200 && c.firstBytes.empty() ? 0 : 200, c.firstBytes);
  }
}

TEST_F(WithheldE2E, ARefusalOnThreeRoundsInARowIsWithheld) {
  const fakeHeaders refused = {{"X-Refused", "yes"}};
  struct {
    const char* name;
    fakeReply reply;
    std::string why, firstBytes;
    int status;
  } cases[] = {
      {"404", fakeReply{.status = 404, .body = "no such day", .headers = refused},
       "平台找不到这一天的记录(HTTP 404)", "no such day", 404},
      {"500", fakeReply{.status = 500, .body = "oops", .headers = refused}, "平台的服务器出错(HTTP 500)",
       "oops", 500},
      {"a body cut short", fakeReply{.body = R"({"payload":{})", .declaredLength = 1 << 20},
       "连接中途断开,平台的回答没有收全", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The Windows client takes a body cut short by a closed connection as whole.
    if (e2e::underWine() && c.status == 0) continue;
    fresh();
    ledger.overrides = {{"/ledger/days/d3", c.reply}};
    for (int round = 1; round <= 2; ++round) {
      runResult r = runOnce();
      EXPECT_EQ(r.status, 1) << round;
      const std::string shown = "拉取账本失败: d3: " + c.why + ": " + url("d3");
      EXPECT_NE(r.out.find(kYellow + shown + kEnd), std::string::npos) << r.out;
      EXPECT_TRUE(e2e::savedFolders(dir).empty());
      EXPECT_FALSE(fs::exists(dir / "alarm.txt"));
    }
    runResult r = runOnce();
    const std::string text = "平台列出了 d3 却连续 3 轮拿不出记录: " + c.why + ": " + url("d3");
    expectWithheld(r, text, c.status, c.firstBytes);
  }
}

// A day published a moment after the listing: refused once, given the next
// round, and counted from scratch when refused again; the listing itself
// failing counts as an outage, not toward the day.
TEST_F(WithheldE2E, ARefusalThatRecoversStaysCalm) {
  auto round = [&](std::optional<fakeReply> day, std::optional<fakeReply> listing, int status,
                   const std::string& shown) {
    ledger.overrides.clear();
    if (day) ledger.overrides["/ledger/days/d3"] = *day;
    if (listing) ledger.overrides["/ledger/anchors?after="] = *listing;
    runResult r = runOnce();
    EXPECT_EQ(r.status, status) << r.out;
    EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("!!!"), std::string::npos) << r.out;
  };
  const std::string refused = kYellow + "拉取账本失败: d3: ";
  const fakeReply notYet{.status = 404}, busy{.status = 500};
  fresh();
  ledger = makeLedger({{"d1", "{}"}, {"d2", "{}"}, {"d3", "{}"}});
  round(notYet, {}, 1, refused + "平台找不到这一天的记录(HTTP 404): " + url("d3"));
  round({}, {}, 0, "✓ 本轮核验 1 天 ✓ 账本可信(累计见证 3 天)");
  ledger = makeLedger({{"d1", "{}"}, {"d2", "{}"}, {"d3", "{}"}, {"d4", "{}"}});
  const std::string refused4 = kYellow + "拉取账本失败: d4: ";
  auto d4 = [&](fakeReply r) {
    ledger.overrides["/ledger/days/d4"] = r;
  };
  for (int k = 0; k < 2; ++k) {
    ledger.overrides.clear();
    d4(k == 0 ? notYet : busy);
    runResult r = runOnce();
    EXPECT_NE(r.out.find(refused4), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("!!!"), std::string::npos) << r.out;
    // Between them the whole platform is out of reach: no count for d4.
    if (k == 0) round({}, fakeReply{.status = 503}, 1, kYellow + "连接失败: 平台的服务器出错(HTTP 503)");
  }
  ledger.overrides.clear();
  runResult r = runOnce();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(e2e::savedFolders(dir).empty());
  // Three rounds in a row without the platform's ledger were an outage,
  // whose end is what the alarm command heard last: never a ledger problem.
  EXPECT_EQ(verdictHeard(), "recovered");
}

}  // namespace
}  // namespace witness

// The platform's summary and heartbeat replies, and its bytes on the console.
#include "witness/node/cycle.h"

#include <gtest/gtest.h>

#include "witness/node/config.h"
#include "witness/node/cycle_test_fixture.h"

namespace witness {
namespace {

// A count is shown when the reply succeeds and holds a positive number written as a plain integer:
// 3.0 and 1e3 are refused although their values are whole, while the key may also be spelled
// Online.
TEST_F(CycleTest, SummaryRepliesDecideTheOnlineLine) {
  struct Case {
    fakeReply reply;
    // The count as printed, or empty where no line may appear.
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
    // An empty listing with nothing remembered gives no day lines and no problems, so the console
    // holds the online line or nothing. The new ledger also drops the previous case's override.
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
  // ctx.http is a bare pointer, so quick has to outlive the runs below. Its limit of 1000 ms,
  // against the harness's default 3000, shortens the cases that stall or delay.
  httpClientPtr quick = newHttpClient(std::chrono::milliseconds(1000));
  ctx.http = quick.get();
  for (fakeReply reply : {fakeReply{.status = 500}, fakeReply{.raw = std::string("")},
                          fakeReply{.stallAfterHeaders = true},
                          fakeReply{.delay = std::chrono::milliseconds(10000)}}) {
    ledger = makeLedger({{"d1", kDay2}});
    ledger.overrides["/nodes/heartbeat"] = reply;
    // Without this, later rounds would find d1 remembered, fetch nothing and report no new days.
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

// The literal is split before 2J because a hex escape takes in every hex digit that follows it.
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
    // ESC is searched for together with its bracket, since the console's own colours also begin
    // with ESC.
    EXPECT_EQ(out.find("\x1b]"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
    EXPECT_EQ(out.find("\xC2\x9B"), std::string::npos) << out;
    EXPECT_EQ(out.find("\xE2\x80\xA8"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace witness

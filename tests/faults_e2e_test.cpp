// Faults end to end: the real witness binary, run once against a platform
// that refuses, resets, cuts bodies short, redirects in circles or to other
// schemes, answers 5xx, presents a certificate nobody trusts or streams a body
// without end. Each run must end in the failure verdict of its step and leave
// the state file byte for byte as it was. Stalls past the request limit are
// shown in process, with a short client limit, since the binary's is 30 s.
// Also here: texts from the platform never reach the terminal or the log raw,
// and the node id never reaches the log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/node_fixture.h"
#include "witness/core/ledger/cycle_logic.h"
#include "witness/core/state/state_codec.h"
#include "witness/node/cycle_harness.h"

namespace witness {
namespace {

namespace fs = std::filesystem;
using e2e::runResult;
using e2e::writeFile;
using namespace std::chrono_literals;

const char* kPayload = R"({"merchant_rows":[{"o":"A1","food":100,"commission":6,"net":94}]})";
const char* kNodeID = "00112233445566778899aabbccddeeff";

struct FaultsE2E : e2e::nodeFixture {
  std::string stateBefore;

  void SetUp() override {
    nodeFixture::SetUp();
    // Two witnessed days, one new: a fault in the listing ends the cycle
    // before any day is fetched, a fault on the new day ends it at that fetch.
    ledger = makeLedger({{"2024-05-01", kPayload}, {"2024-05-02", "{}"}, {"2024-05-03", kPayload}});
    state st;
    st.NodeID = kNodeID;
    st.Seen.set(ledger.anchors[0].Day, ledger.anchors[0].ChainHash);
    st.Seen.set(ledger.anchors[1].Day, ledger.anchors[1].ChainHash);
    stateBefore = encodeState(st);
    writeFile(dir / "witness-state.json", stateBefore);
    env = {"TZ=UTC", "PATH=/usr/bin:/bin"};
  }

  // Serves the ledger. The node sends the bytes of a day or cursor that
  // cannot stand in a request line as %HH; with decodeTargets the platform
  // decodes them, as a web server would.
  void listen(bool tls = false, bool decodeTargets = false) {
    platform.stop();
    // Each case stands alone: no day counts as withheld from an earlier one.
    fs::remove(dir / "witness-outage.json");
    auto handler = [this, decodeTargets](const fakeRequest& r) {
      if (!decodeTargets) return serveLedger(ledger, r);
      fakeRequest decoded = r;
      decoded.target.clear();
      for (std::size_t i = 0; i < r.target.size(); ++i) {
        if (r.target[i] == '%' && i + 2 < r.target.size()) {
          decoded.target += static_cast<char>(std::stoi(r.target.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          decoded.target += r.target[i];
        }
      }
      return serveLedger(ledger, decoded);
    };
    if (tls) {
      platform.startTls(handler);
    } else {
      platform.start(handler);
    }
    setBase(platform.url());
  }
  void setBase(const std::string& base) {
    std::erase_if(env, [](const std::string& e) { return e.starts_with("VARNEL_API="); });
    env.push_back("VARNEL_API=" + base);
  }
  runResult run() { return e2e::runNode(exe, dir, {"--once"}, env); }

  // The run failed with `prefix`, the window's text or the log's detail line
  // holding `detail` (and the window's text `reason`, when given), and the
  // state file is exactly what it was.
  void expectFailure(const runResult& r, const std::string& prefix, const std::string& detail,
                     const std::string& reason = "") {
    EXPECT_EQ(r.status, 1) << r.out;
    // A failure to reach the platform accuses no one: a yellow line, then
    // the failure in yellow after two spaces; no bells, no alarm block.
    EXPECT_NE(e2e::maskTimes(r.out).find("\x1b[33m[HH:MM:SS] ⚠ 暂时连不上平台(这不是账本问题),下一轮自动重试:\x1b[0m\n"),
              std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\a'), std::string::npos);
    EXPECT_EQ(r.out.find("!!!"), std::string::npos);
    const std::string open = "\x1b[33m  ", close = "\x1b[0m\n";
    std::size_t at = r.out.find(open);
    ASSERT_NE(at, std::string::npos) << r.out;
    at += open.size();
    std::string text = r.out.substr(at, r.out.find(close, at) - at);
    EXPECT_TRUE(text.starts_with(prefix)) << text;
    EXPECT_NE(text.find(reason), std::string::npos) << text;
    // The client's own wording differs between systems; the Windows client's
    // is checked by its unit tests. A short reason on screen leaves the
    // library's words to the log.
    if (!e2e::underWine()) {
      const std::string log = readFileBytes(dir / "witness-log.txt");
      const std::string logged = "  详情 / detail: ";
      std::size_t from = log.rfind(logged);
      std::string held = from == std::string::npos ? "" : log.substr(from, log.find('\n', from) - from);
      EXPECT_TRUE(text.find(detail) != std::string::npos || held.find(detail) != std::string::npos)
          << text << "\n" << held;
    }
    EXPECT_EQ(readFileBytes(dir / "witness-state.json"), stateBefore);
  }

  // The run found that the platform withholds `day`: a ledger finding, in
  // the red block, naming the day and the URL, with `detail` in its text.
  void expectWithheld(const runResult& r, const std::string& day, const std::string& detail) {
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string text = "平台列出了 " + day + " 却拿不出可用的记录: " + detail + ": " +
                             platform.url("/ledger/days/" + day);
    EXPECT_NE(r.out.find("\x1b[1m\x1b[31m  " + text + "\x1b[0m\n"), std::string::npos) << r.out;
  }
};

// A port on loopback where nothing listens.
int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST_F(FaultsE2E, TransportFaultsEndTheCycleAndLeaveTheStateFileAlone) {
  const std::string listing = "/ledger/anchors?after=";
  const std::string day = "/ledger/days/2024-05-03";
  const std::string connect(kConnectFailed), fetch(kFetchFailed);
  auto redirect = [](const std::string& to) {
    return fakeReply{.status = 302, .headers = {{"Location", to}}};
  };
  struct Case {
    std::string target;
    fakeReply reply;
    std::string prefix, detail, reason;
  } cases[] = {
      {listing, fakeReply{.status = 500}, connect, "平台的服务器出错(HTTP 500): URL" + listing, ""},
      {listing, fakeReply{.status = 503}, connect, "平台的服务器出错(HTTP 503): URL" + listing, ""},
      {day, fakeReply{.status = 500}, fetch, "平台的服务器出错(HTTP 500): URL" + day, ""},
      {day, fakeReply{.body = "[\"reset\",\"mid\",\"body\"]", .resetAfter = 6}, fetch,
       "connection lost while receiving", "连接中途断开,平台的回答没有收全"},
      {listing, fakeReply{.body = "[]", .declaredLength = 4096}, connect, "body cut short",
       "连接中途断开,平台的回答没有收全"},
      {day, fakeReply{.body = "{\"payload\":{}", .declaredLength = 1 << 20}, fetch,
       "body cut short", "连接中途断开,平台的回答没有收全"},
      {listing, redirect("LOOP"), connect, "too many redirects", ""},
      {day, redirect("file:///etc/passwd"), fetch, "unsupported protocol", ""},
      {listing, redirect("ftp://127.0.0.1:PORT/ledger"), connect, "unsupported protocol", ""},
      {day, redirect("gopher://127.0.0.1:PORT/1"), fetch, "unsupported protocol", ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.target + " " + std::to_string(c.reply.status));
    listen();
    for (auto& [name, value] : c.reply.headers) {
      value = e2e::replaceAll(value, "LOOP", platform.url(c.target));
      value = e2e::replaceAll(value, "PORT", std::to_string(platform.port()));
    }
    c.detail = e2e::replaceAll(c.detail, "URL", platform.url());
    ledger.overrides = {{c.target, c.reply}};
    runResult r = run();
    expectFailure(r, c.prefix, c.detail, e2e::underWine() ? "" : c.reason);
    // A redirect to another scheme is never followed: no local file reaches
    // the console.
    EXPECT_EQ(r.out.find("root:"), std::string::npos);
  }
}

TEST_F(FaultsE2E, RefusedOrForeignBaseURLs) {
  setBase("http://127.0.0.1:" + std::to_string(closedPort()));
  expectFailure(run(), std::string(kConnectFailed), "connection refused",
                e2e::underWine() ? "" : "服务器 127.0.0.1 拒绝连接:平台可能暂时停机,或地址、端口不对");
  // Only http and https are spoken: another scheme is named at start and the
  // built-in address used instead (reached here through a proxy that
  // refuses, so nothing leaves the machine).
  for (const char* base : {"file:///etc/passwd", "ftp://127.0.0.1:21"}) {
    setBase(base);
    env.push_back("https_proxy=http://127.0.0.1:9");
    runResult r = run();
    expectFailure(r, std::string(kConnectFailed), "");
    EXPECT_NE(r.out.find("  设置 VARNEL_API = " + std::string(base) +
                         " 不是 http:// 或 https:// 开头的网址,已改用内置地址 https://api.varnel.example"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("root:"), std::string::npos);
  }
}

TEST_F(FaultsE2E, CertificatesAreVerified) {
  // A platform with a self-signed certificate is refused at the handshake:
  // not one request reaches it.
  listen(/*tls=*/true);
  runResult r = run();
  expectFailure(r, std::string(kConnectFailed), "GET https://127.0.0.1:",
                "无法与 127.0.0.1 建立安全连接(证书不受信任):请检查电脑的日期和时间");
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(FaultsE2E, ABodyWithoutEndIsRefused) {
  // The platform declares 8 GiB and keeps sending; with no Content-Length at
  // all it keeps sending until the node hangs up. Either way the node gives
  // up on the day, well within what the machine's memory allows, and a day
  // listed but given only past its limit is withheld: a finding at once.
  listen();
  ledger.overrides = {{"/ledger/days/2024-05-03",
                       fakeReply{.declaredLength = std::size_t{8} << 30, .endlessBody = true}}};
  expectWithheld(run(), "2024-05-03", "平台的回答超过了节点的上限,已放弃");

  listen();
  ledger.overrides = {{"/ledger/days/2024-05-03", fakeReply{.endlessBody = true}}};
  expectWithheld(run(), "2024-05-03", "平台的回答超过了节点的上限,已放弃");
}

TEST_F(FaultsE2E, EachRequestHasItsOwnBodyLimit) {
  // Counted after decoding: a few KiB of gzip that inflate past the limit.
  auto bomb = [](std::size_t bytes, bool gzip) {
    std::string body = "[";
    body.reserve(bytes + 2);
    while (body.size() < bytes) body += "0,";
    return fakeReply{.body = body + "0]", .gzip = gzip};
  };
  // A summary of 8 MiB: the node stays up, the verdict is the clean one and
  // only the online line is missing.
  auto shown = [this](const runResult& r) {
    return e2e::replaceAll(e2e::maskTimes(r.out), platform.url(), "URL");
  };
  listen();
  runResult clean = run();
  ASSERT_EQ(clean.status, 0) << clean.out;
  const std::string online = "\x1b[2m  全网在线见证节点:3 个(含你)\x1b[0m\n";
  ASSERT_NE(clean.out.find(online), std::string::npos) << clean.out;
  const std::string expected = e2e::replaceAll(shown(clean), online, "");
  for (bool gzip : {true, false}) {
    writeFile(dir / "witness-state.json", stateBefore);
    listen();
    ledger.overrides = {{"/nodes/summary", bomb(std::size_t{8} << 20, gzip)}};
    runResult r = run();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(shown(r), expected);
  }
  // A listing page may be large, but not past 16 MiB.
  writeFile(dir / "witness-state.json", stateBefore);
  listen();
  ledger.overrides = {{"/ledger/anchors?after=", bomb((std::size_t{16} << 20) + 1, true)}};
  expectFailure(run(), std::string(kConnectFailed), "body too large");
}

TEST_F(FaultsE2E, ANodeShortOfMemoryFailsTheFetchAndLives) {
  if (e2e::underWine()) GTEST_SKIP() << "address-space limits are a POSIX matter";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than the limit";
#endif
  // A day body without end, under an address space too small to hold the
  // 256 MiB a day may have: growing the body fails, and so does the fetch.
  listen();
  ledger.overrides = {{"/ledger/days/2024-05-03", fakeReply{.endlessBody = true}}};
  runResult r = e2e::runNode("/bin/sh", dir,
                             {"-c", "ulimit -v 393216 && exec ./witness --once"}, env);
  expectFailure(r, std::string(kFetchFailed), "out of memory");
}

TEST_F(FaultsE2E, AHeartbeatIsSentOnceWhenThePlatformHangsUp) {
  // The platform drops the connection as the heartbeat arrives on it, without
  // an answer: a client that sent it again would be counted twice.
  listen();
  ledger.overrides = {{"/nodes/heartbeat", fakeReply{.raw = std::string()}}};
  runResult r = run();
  EXPECT_EQ(r.status, 0) << r.out;
  int heartbeats = 0;
  for (const fakeRequest& q : platform.requests()) heartbeats += q.target == "/nodes/heartbeat";
  EXPECT_EQ(heartbeats, 1);
}

TEST_F(FaultsE2E, DaysAndCursorsGoIntoTheURLAsTheyAreSaveForBytesARequestLineCannotHold) {
  // 400 remembered days fill the first listing page, so the day at 400 is the
  // next page's cursor. Then a day with spaces, one whose dot segments would
  // lead elsewhere if collapsed, one with bytes of 0x7F and above, and one
  // with characters that keep their meaning.
  std::vector<std::pair<std::string, std::string>> days;
  for (int i = 0; i < 399; ++i) days.push_back({"d" + std::to_string(1000 + i), "{}"});
  days.push_back({"cursor at\t400", "{}"});
  days.push_back({"2024 05 01", "{}"});
  days.push_back({"x/../../nodes/summary", "{}"});
  days.push_back({"日\x7f", "{}"});
  days.push_back({"q&r?s=1~!", "{}"});
  ledger = makeLedger(days);
  state st;
  st.NodeID = kNodeID;
  for (std::size_t i = 0; i < 400; ++i) st.Seen.set(ledger.anchors[i].Day, ledger.anchors[i].ChainHash);
  writeFile(dir / "witness-state.json", encodeState(st));
  listen(/*tls=*/false, /*decodeTargets=*/true);
  runResult r = run();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("本轮核验 4 天"), std::string::npos) << r.out;
  std::vector<std::string> targets;
  for (const fakeRequest& q : platform.requests()) {
    if (q.target.starts_with("/ledger/")) targets.push_back(q.target);
  }
  std::vector<std::string> expected = {
      "/ledger/anchors?after=",
      "/ledger/anchors?after=cursor%20at%09400",
      "/ledger/days/2024%2005%2001",
      "/ledger/days/x/../../nodes/summary",
      "/ledger/days/%E6%97%A5%7F",
      "/ledger/days/q&r?s=1~!",
  };
  std::sort(targets.begin() + 2, targets.end());  // days are fetched several at a time
  std::sort(expected.begin() + 2, expected.end());
  EXPECT_EQ(targets, expected);
}

// Every byte a terminal could act on, except the node's own colours and the
// three BELs that open the alarm block.
void expectNothingRaw(std::string out, bool console) {
  if (console) {
    for (const char* own : {"\x1b[2m", "\x1b[32m", "\x1b[1m", "\x1b[31m", "\x1b[0m"})
      out = e2e::replaceAll(out, own, "");
    std::size_t bells = out.find("\a\a\a");
    if (bells != std::string::npos) out.erase(bells, 3);
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto b = static_cast<unsigned char>(out[i]);
    ASSERT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7f)) << "byte " << int(b) << " at " << i;
    if (b == 0xC2 && i + 1 < out.size()) {
      auto n = static_cast<unsigned char>(out[i + 1]);
      ASSERT_FALSE(n >= 0x80 && n <= 0x9f) << "C1 control at " << i;
    }
    if (b == 0xE2 && i + 2 < out.size() && out[i + 1] == '\x80') {
      ASSERT_FALSE(out[i + 2] == '\xA8' || out[i + 2] == '\xA9') << "separator at " << i;
    }
  }
}

TEST_F(FaultsE2E, PlatformTextsNeverReachTheTerminalOrTheLogRaw) {
  const std::string clear = "\x1b[2J", clipboard = "\x1b]52;c;aGk=\x07";
  // A day text with C1 controls and a line separator (escaped in the URL),
  // then a day whose merchant row id holds every kind of control and
  // breaks the commission rule, so the id lands in the alarm message.
  const std::string c1Day = "2024-05-04\xC2\x85\xC2\x9B\xE2\x80\xA8";
  const std::string evilId = "A" + clear + clipboard + "\a\xC2\x9B" + "1m\xE2\x80\xA9";
  std::string row = R"({"merchant_rows":[{"o":")";
  for (char ch : evilId) {
    char buf[8];
    if (static_cast<unsigned char>(ch) < 0x20) {
      std::snprintf(buf, sizeof buf, "\\u%04x", ch);
      row += buf;
    } else {
      row += ch;
    }
  }
  row += R"(","food":100,"commission":50,"net":50}]})";
  ledger = makeLedger({{c1Day, "{}"}, {"2024-05-05", row}});
  // A remembered day with an escape sequence that is no longer listed.
  writeFile(dir / "witness-state.json",
            std::string(R"({"node_id":")") + kNodeID + R"(","seen":{"gone\u001b[2J":"x"}})");
  listen(/*tls=*/false, /*decodeTargets=*/true);
  runResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      r.out.find("锚点消失: gone\\x1b[2J; 2024-05-05: 商家行 A\\x1b[2J\\x1b]52;c;aGk=\\x07\\x07"
                 "\\u009b1m\\u2029: "),
      std::string::npos)
      << r.out;
  // The day with C1 controls was fetched and verified, and shown escaped.
  EXPECT_NE(r.out.find("  核验 2024-05-04\\u0085\\u009b\\u2028 ✓"), std::string::npos) << r.out;

  // A day text with ESC and BEL is fetched like any other (its controls
  // escaped in the URL) and shown escaped.
  ledger = makeLedger({{"2024-05-06" + clear + clipboard, "{}"}});
  writeFile(dir / "witness-state.json", stateBefore);
  runResult bad = run();
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("  核验 2024-05-06\\x1b[2J\\x1b]52;c;aGk=\\x07 ✓"), std::string::npos)
      << bad.out;

  for (const std::string& out : {r.out, bad.out}) expectNothingRaw(out, /*console=*/true);
  std::string log = readFileBytes(dir / "witness-log.txt");
  EXPECT_NE(log.find("\\x1b[2J"), std::string::npos);
  expectNothingRaw(log, /*console=*/false);
}

TEST_F(FaultsE2E, TheNodeIdNeverReachesTheLog) {
  // A fresh node: its id is drawn at start and shown by its first 12
  // characters on the console only; the platform gets it in the heartbeat.
  fs::remove(dir / "witness-state.json");
  listen();
  runResult r = run();
  EXPECT_EQ(r.status, 0) << r.out;
  state saved;
  decodeStateInto(readFileBytes(dir / "witness-state.json"), saved);
  const std::string id = saved.NodeID;
  ASSERT_EQ(id.size(), 32u);
  EXPECT_NE(r.out.find("节点 ID: " + id.substr(0, 12) + "…"), std::string::npos);
  EXPECT_EQ(r.out.find(id.substr(0, 13)), std::string::npos);
  std::string log = readFileBytes(dir / "witness-log.txt");
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(log.find(id.substr(0, 12)), std::string::npos);
  bool sent = false;
  for (const fakeRequest& q : platform.requests())
    sent |= q.target == "/nodes/heartbeat" && q.body.find(id) != std::string::npos;
  EXPECT_TRUE(sent);
}

// Stalls past the request limit, in process: the binary's limit is 30 s.
struct StallsInProcess : ::testing::Test {
  scopedTempDir scratch = e2e::scratchFolder("witness-stalls-");
  fs::path dir = scratch.path;
  fakePlatform platform;
  testLedger ledger = makeLedger({{"d1", kPayload}, {"d2", "{}"}});
  cycleHarness node{dir, 500ms};

  void TearDown() override { platform.stop(); }
};

TEST_F(StallsInProcess, AStallAtTheListingOrADayEndsTheCycle) {
  const settings& config = node.config;
  struct Case {
    std::string target;
    fakeReply reply;
    std::string prefix;
    bool day = false;
  } cases[] = {
      {"/ledger/anchors?after=", fakeReply{.declaredLength = 10, .stallAfterHeaders = true},
       std::string(kConnectFailed)},
      {"/ledger/anchors?after=", fakeReply{.delay = 60s}, std::string(kConnectFailed)},
      // A day's failure names the day and its URL.
      {"/ledger/days/d2", fakeReply{.declaredLength = 100, .stallAfterHeaders = true},
       std::string(kFetchFailed) + "d2: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    platform.stop();
    ledger.overrides = {{c.target, c.reply}};
    platform.start([this](const fakeRequest& r) { return serveLedger(ledger, r); });
    node.st = state{};
    node.st.NodeID = kNodeID;
    cycleResult r = node.cycle(platform.url());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.starts_with(c.prefix)) << r.message;
    EXPECT_EQ(r.message, c.prefix + "平台迟迟没有回应(超时):网络太慢或平台太忙" +
                             (c.day ? ": " + platform.url(c.target) : ""));
    EXPECT_NE(r.Detail.find(": timeout"), std::string::npos) << r.Detail;
    // A stalled listing saves nothing; a stalled day saves what was verified
    // before it.
    if (!c.day) {
      EXPECT_FALSE(fs::exists(config.statePath));
    } else {
      EXPECT_EQ(readFileBytes(config.statePath), "{\"node_id\":\"" + std::string(kNodeID) +
                                                     "\",\"seen\":{\"d1\":\"" +
                                                     ledger.anchors[0].ChainHash + "\"}}");
    }
    for (const fakeRequest& q : platform.requests()) EXPECT_NE(q.target, "/nodes/heartbeat");
  }
}

}  // namespace
}  // namespace witness

// End-to-end: the real witness binary, copied into a scratch folder, run
// against the fake platform on loopback; stdout, exit status, the state file
// and the log are compared byte for byte (times masked).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/node_fixture.h"
#include "witness/node/archive.h"
#include "witness/node/day_scan.h"

namespace witness {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBanner =
    "======================================================\n"
    "  Varnel 社区见证节点(绿色版) go-0.2.1\n"
    "  平台: BASE\n"
    "  这个小程序每 5 分钟独立核验一次平台的公开账本。\n"
    "  保持本窗口开着,你就在监督平台;关掉即退出,不留任何东西。\n"
    "======================================================\n";
const char* kDim = "\x1b[2m";
const char* kGreen = "\x1b[32m";
const char* kBoldGreen = "\x1b[1m\x1b[32m";
const char* kBoldRed = "\x1b[1m\x1b[31m";
const char* kReset = "\x1b[0m";

using e2e::maskTimes;
using e2e::plainDays;
using e2e::replaceAll;
using e2e::runResult;
using e2e::writeFile;

std::string line(const char* colour, const std::string& text) {
  return colour + text + kReset + "\n";
}

struct NodeE2E : e2e::nodeFixture {

  std::string head(const std::string& nodeId, const std::string& base) {
    return replaceAll(kBanner, "BASE", base) + "节点 ID: " + nodeId.substr(0, 12) +
           "…(本机随机生成,只用于去重计数)\n" + "日志同时写入: " + e2e::shownPath(dir / "witness-log.txt") +
           "\n" + line(kDim, settingsLine()) + "\n";
  }
  // The start-up line about the settings file, which these runs do without.
  std::string settingsLine() {
    return "  没有设置文件 " + e2e::shownPath(dir / "witness-settings.txt") + ",使用默认设置";
  }
  std::string nodeId() {
    std::string s = readFileBytes(dir / "witness-state.json");
    std::smatch m;
    static const std::regex id(R"re(^\{"node_id":"([0-9a-f]{32})")re");
    return std::regex_search(s, m, id) ? m[1].str() : "";
  }
};

const char* kPayload = R"({"merchant_rows":[{"o":"A1","food":100,"commission":6,"net":94}],
  "totals":{"merchant_net":9400,"rider_amount":500,"platform_commission":600}})";

TEST_F(NodeE2E, OnceOnACleanLedger) {
  // The first day's record has no payload member at all: it hashes as {}.
  ledger = makeLedger({{"2024-05-01", "{}"}, {"2024-05-02", kPayload}});
  ledger.bodies["2024-05-01"] = R"({"payload_hash":")" + ledger.anchors[0].PayloadHash + "\"}";
  runResult r = run({"--once"});
  EXPECT_EQ(r.status, 0);
  std::string id = nodeId();
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(maskTimes(r.out),
            head(id, platform.url()) +
                line(kDim, "  核验 2024-05-01 ✓ 哈希一致(商家 0 行 · 骑手 0 行 · 团购 0 行)") +
                line(kDim, "  核验 2024-05-02 ✓ 哈希一致(商家 1 行 · 骑手 0 行 · 团购 0 行)") +
                line(kGreen, "  2024-05-02 分账核对 ✓ 商家 ¥94 · 骑手 ¥5 · 佣金 ¥6") +
                line(kDim, "  全网在线见证节点:3 个(含你)") +
                line(kBoldGreen, "[HH:MM:SS] ✓ 本轮核验 2 天 ✓ 账本可信(累计见证 2 天)"));
  EXPECT_EQ(readFileBytes(dir / "witness-state.json"),
            "{\"node_id\":\"" + id + "\",\"seen\":{\"2024-05-01\":\"" +
                ledger.anchors[0].ChainHash + "\",\"2024-05-02\":\"" + ledger.anchors[1].ChainHash +
                "\"}}");
  EXPECT_EQ(maskTimes(readFileBytes(dir / "witness-log.txt")),
            "STAMP " + settingsLine() + "\n"
            "STAMP   核验 2024-05-01 ✓ 哈希一致(商家 0 行 · 骑手 0 行 · 团购 0 行)\n"
            "STAMP   核验 2024-05-02 ✓ 哈希一致(商家 1 行 · 骑手 0 行 · 团购 0 行)\n"
            "STAMP   2024-05-02 分账核对 ✓ 商家 ¥94 · 骑手 ¥5 · 佣金 ¥6\n"
            "STAMP   全网在线见证节点:3 个(含你)\n"
            "STAMP [HH:MM:SS] ✓ 本轮核验 2 天 ✓ 账本可信(累计见证 2 天)\n");
  bool heard = false;
  for (const fakeRequest& q : platform.requests())
    if (q.target == "/nodes/heartbeat") heard = q.body.find("\"node_id\":\"" + id + "\"") != std::string::npos;
  EXPECT_TRUE(heard);

  // The second run takes its identity and its days from the state file.
  platform.stop();
  platform.start([this](const fakeRequest& q) { return serveLedger(ledger, q); });
  env[0] = "VARNEL_API=" + platform.url();
  r = run({"--once"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(maskTimes(r.out), head(id, platform.url()) + line(kDim, "  全网在线见证节点:3 个(含你)") +
                                  line(kBoldGreen, "[HH:MM:SS] ✓ 账本无新增,历史 2 天完好"));
}

TEST_F(NodeE2E, OnceOnATamperedLedgerSoundsTheAlarm) {
  ledger = makeLedger({{"2024-05-01", kPayload}});
  ledger.bodies["2024-05-01"] = R"({"payload":{"merchant_rows":[]},"payload_hash":")" +
                                ledger.anchors[0].PayloadHash + "\"}";
  writeFile(dir / "witness-state.json", R"({"node_id":"abcdef0123456789","seen":{"2024-04-30":"x"}})");
  runResult r = run({"--once"});
  EXPECT_EQ(r.status, 1);
  std::string bang(56, '!');
  std::string message = "锚点消失: 2024-04-30; 2024-05-01: 哈希链复算不一致";
  // The ledger problem's evidence folder, the only one.
  fs::path evidence;
  for (const auto& e : fs::directory_iterator(dir / "witness-evidence"))
    if (!e.path().filename().string().starts_with(".")) evidence = e.path();
  // Bells ring in a terminal only: this stdout is a pipe.
  const std::string publish = "  把这个文件夹压缩成 zip,连同截图一起公开;任何人都能用 witness-verify 离线复核它";
  EXPECT_EQ(maskTimes(r.out), head("abcdef0123456789", platform.url()) + line(kBoldRed, bang) +
                                  line(kBoldRed, "[HH:MM:SS] ✗ 发现问题,请截图本窗口并公开质询:") +
                                  line(kBoldRed, "  " + message) + line(kBoldRed, bang) +
                                  line(kDim, "  证据已保存: " + e2e::shownPath(evidence)) +
                                  line(kDim, publish));
  EXPECT_EQ(maskTimes(readFileBytes(dir / "witness-log.txt")),
            "STAMP " + settingsLine() + "\nSTAMP " + bang +
                "\nSTAMP [HH:MM:SS] ✗ 发现问题,请截图本窗口并公开质询:\nSTAMP   " + message + "\nSTAMP " +
                bang + "\nSTAMP   证据已保存: " + e2e::shownPath(evidence) + "\nSTAMP " + publish + "\n");
  EXPECT_EQ(readFileBytes(dir / "witness-state.json"),
            R"({"node_id":"abcdef0123456789","seen":{"2024-04-30":"x"}})");
}

TEST_F(NodeE2E, EndlessModeAnnouncesTheNextCycle) {
  ledger = makeLedger({{"d", "{}"}});
  // Without --once the node runs on (other arguments: tests/setup_e2e_test.cpp).
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{}}) {
    runResult r = run(args, "保持窗口开启即持续见证");
    EXPECT_EQ(r.status, -1);
    std::string tail = line(kBoldGreen, "[HH:MM:SS] ✓ 本轮核验 1 天 ✓ 账本可信(累计见证 1 天)") +
                       line(kDim, "  下一轮 HH:MM · 保持窗口开启即持续见证");
    std::string out = maskTimes(r.out);
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    fs::remove(dir / "witness-state.json");
  }
}

TEST_F(NodeE2E, ConnectionFailureAndBaseUrlRules) {
  // Quotes around the base URL and trailing slashes are trimmed; a status
  // error names the URL it came from.
  env[0] = "VARNEL_API=\"" + platform.url() + "//\"";
  ledger = makeLedger({});
  ledger.overrides["/ledger/anchors?after="] = fakeReply{.status = 404};
  runResult r = run({"--once"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("  平台: " + platform.url() + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(platform.requests().at(0).target, "/ledger/anchors?after=");
  EXPECT_NE(r.out.find("  连接失败: 平台还未开通公开账本(服务端待更新),或地址不对: " + platform.url() +
                       "/ledger/anchors?after=\x1b[0m"),
            std::string::npos)
      << r.out;
  // No cycle reached its close, so no day was saved; the new node's ID was,
  // at start, so that the next run is the same node.
  EXPECT_TRUE(std::regex_match(readFileBytes(dir / "witness-state.json"),
                               std::regex(R"(\{"node_id":"[0-9a-f]{32}","seen":\{\}\})")));
  const std::string id = nodeId();
  EXPECT_EQ(run({"--once"}).status, 1);
  EXPECT_EQ(nodeId(), id);

  // Unset or empty: the built-in default, reached here through a proxy that
  // refuses, so nothing leaves the machine. (Under wine the Windows client
  // takes the system's proxy settings, not these variables.)
  if (e2e::underWine()) return;
  for (std::string api : {"VARNEL_API=", ""}) {
    env = {"TZ=UTC", "https_proxy=http://127.0.0.1:9", "HTTPS_PROXY=http://127.0.0.1:9"};
    if (!api.empty()) env.push_back(api);
    r = run({"--once"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("  平台: https://api.varnel.example\n  (未设置 VARNEL_API,正在使用程序内置的平台地址)\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  连接失败: "), std::string::npos);
  }
}

// A --once run keeps each new day's record as received; a node left running
// compresses the archive in the pause after its round, and every record reads
// back as it was served.
TEST_F(NodeE2E, ANodeLeftRunningCompressesTheArchiveInItsPause) {
  ledger = makeLedger({{"2024-05-01", kPayload}, {"2024-05-02", "{}"}});
  const std::string archive = (dir / "witness-archive").string();
  auto forms = [&] {
    std::string f;
    for (const archivedRecord& r : findArchived(archive, [](const archivedMeta&) { return true; })) {
      std::ifstream in(fs::path(r.Segment), std::ios::binary);
      in.seekg(static_cast<std::streamoff>(r.Offset));
      char magic[4] = {};
      in.read(magic, 4);
      f += magic[3];
      EXPECT_EQ(readArchived(r).value(), ledger.bodies.at(r.Meta.Day));
    }
    return f;
  };
  ASSERT_EQ(runOnce().status, 0);
  EXPECT_EQ(forms(), "00");
  e2e::nodeProcess p = e2e::spawnNode(exe, dir, {}, env, false);
  std::string f;
  for (int i = 0; i < 600 && (f = forms()) != "11"; ++i) std::this_thread::sleep_for(50ms);
  ::kill(p.pid, SIGKILL);
  ::waitpid(p.pid, nullptr, 0);
  EXPECT_EQ(f, "11");
}

// A large day is written into the archive while it arrives, into a file of
// its own that becomes a segment once the day holds: its record reads back
// as served, between the records of the days around it, and no file of the
// writing stays. Left running, the node compresses it like any other.
TEST_F(NodeE2E, ALargeDayIsArchivedWhileItArrivesAndCompressedInThePause) {
  const std::string large =
      R"({"merchant_rows":[],"pad":")" + std::string(kScanBehindBytes, 'x') + "\"}";
  ledger = makeLedger({{"2024-05-01", kPayload}, {"2024-05-02", large}, {"2024-05-03", "{}"}});
  const fs::path archive = dir / "witness-archive";
  auto forms = [&] {
    std::string f;
    for (const archivedRecord& r :
         findArchived(archive.string(), [](const archivedMeta&) { return true; })) {
      std::ifstream in(fs::path(r.Segment), std::ios::binary);
      in.seekg(static_cast<std::streamoff>(r.Offset));
      char magic[4] = {};
      in.read(magic, 4);
      f += r.Meta.Day.substr(8) + magic[3];
      EXPECT_EQ(readArchived(r).value(), ledger.bodies.at(r.Meta.Day));
    }
    return f;
  };
  auto names = [&] {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(archive)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    std::erase(n, std::string(kArchiveCatalogFileName));
    return n;
  };
  ASSERT_EQ(runOnce().status, 0);
  EXPECT_EQ(forms(), "010020030");
  EXPECT_EQ(names(), (std::vector<std::string>{"segment-000001.war", "segment-000002.war",
                                               "segment-000003.war"}));
  e2e::nodeProcess p = e2e::spawnNode(exe, dir, {}, env, false);
  std::string f;
  for (int i = 0; i < 600 && (f = forms()) != "011021031"; ++i) std::this_thread::sleep_for(50ms);
  ::kill(p.pid, SIGKILL);
  ::waitpid(p.pid, nullptr, 0);
  EXPECT_EQ(f, "011021031");
}

TEST_F(NodeE2E, DamagedStateFilesGiveAFreshStateAndAreReplaced) {
  ledger = makeLedger({{"d", "{}"}});
  for (std::string content : {std::string("\xEF\xBB\xBF{\"node_id\":\"keepme\",\"seen\":{}}"),
                              std::string("{\"node_id\":\"keepme\",\"se"), std::string(""),
                              std::string("{\"node_id\":12,\"seen\":[]}")}) {
    writeFile(dir / "witness-state.json", content);
    runResult r = run({"--once"});
    EXPECT_EQ(r.status, 0);
    std::string id = nodeId();
    EXPECT_EQ(id.size(), 32u) << content;
    EXPECT_EQ(r.out.find("keepme"), std::string::npos);
    EXPECT_EQ(readFileBytes(dir / "witness-state.json"),
              "{\"node_id\":\"" + id + "\",\"seen\":{\"d\":\"" + ledger.anchors[0].ChainHash + "\"}}");
  }
  // A directory where the state file should be is set aside like a damaged
  // file: a fresh state, saved.
  fs::remove(dir / "witness-state.json");
  fs::create_directory(dir / "witness-state.json");
  runResult r = run({"--once"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("✓ 本轮核验 1 天"), std::string::npos);
  EXPECT_NE(r.out.find("  状态文件无法读取,已另存为 witness-state.json.unreadable-"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("  状态文件保存失败("), std::string::npos) << r.out;
  EXPECT_EQ(nodeId().size(), 32u);
}

std::size_t count(const std::string& s, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

// Each line reaches the log as it is said: a node killed in the middle of
// its walk has logged every line it showed.
TEST_F(NodeE2E, ANodeKilledMidWalkHasLoggedEveryLineItSaid) {
  ledger = makeLedger(plainDays(40));
  ledger.overrides["/ledger/days/d00030"] = fakeReply{.delay = 25s};
  runResult r = run({"--once"}, "核验 d00029 ✓");
  EXPECT_EQ(r.status, -1);  // killed
  const std::size_t shown = count(r.out, " ✓ 哈希一致(");
  EXPECT_GE(shown, 30u) << r.out;
  const std::string log = readFileBytes(dir / "witness-log.txt");
  EXPECT_EQ(count(log, " ✓ 哈希一致("), shown) << log;
  for (const auto& [day, payload] : plainDays(30))
    EXPECT_NE(log.find(" 核验 " + day + " ✓ 哈希一致(商家 0 行 · 骑手 0 行 · 团购 0 行)\n"),
              std::string::npos)
        << day;
}

// The log is moved aside right after the line that takes it past 512 KiB,
// in the middle of a round: the round's later lines start the new log.
TEST_F(NodeE2E, ALogPastItsLimitMidRoundIsMovedAsideRightAfterThatLine) {
  ledger = makeLedger(plainDays(5));
  writeFile(dir / "witness-settings.txt", "");
  // The settings line before the round leaves the log 11 bytes short.
  const std::string settingsLine = "STAMP   设置文件: " + e2e::shownPath(dir / "witness-settings.txt") + "\n";
  const std::size_t stampWidth = std::string_view("2027-01-04 03:28:30").size();
  const std::string filled =
      std::string(524288 - 11 - (settingsLine.size() - 5 + stampWidth), 'x') + "\n";
  writeFile(dir / "witness-log.txt", filled);
  runResult r = runOnce();
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string old = readFileBytes(dir / "witness-log.txt.old");
  EXPECT_EQ(maskTimes(old.substr(filled.size())),
            settingsLine + "STAMP   核验 d00000 ✓ 哈希一致(商家 0 行 · 骑手 0 行 · 团购 0 行)\n");
  const std::string log = readFileBytes(dir / "witness-log.txt");
  EXPECT_TRUE(maskTimes(log).starts_with(
      "STAMP   核验 d00001 ✓ 哈希一致(商家 0 行 · 骑手 0 行 · 团购 0 行)\n"))
      << log;
  EXPECT_EQ(count(log, " ✓ 哈希一致("), 4u);
}

TEST_F(NodeE2E, AnUnwritableLogStillReachesTheConsole) {
  ledger = makeLedger({{"d", "{}"}});
  fs::create_directory(dir / "witness-log.txt");
  runResult r = run({"--once"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("✓ 本轮核验 1 天 ✓ 账本可信(累计见证 1 天)"), std::string::npos);
  // Said once, the first time a line would go to the log.
  EXPECT_EQ(count(r.out, "  日志文件无法写入("), 1u) << r.out;
  EXPECT_NE(r.out.find("),本次运行的各行只显示在窗口里\x1b[0m\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace witness

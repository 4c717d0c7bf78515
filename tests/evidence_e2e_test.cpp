// End-to-end: the evidence folder that an alarm for a ledger problem leaves
// next to the node, witness-verify rechecking it from the folder alone, and
// the owner's alarm command.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "tests/e2e_support.h"
#include "tools/fake_platform/test_ledger.h"
#include "witness/core/digest.h"
#include "witness/core/evidence_format.h"

namespace witness {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::replaceAll;
using e2e::runResult;
using e2e::writeFile;

const char* kClean = R"({"merchant_rows":[{"o":"A1","food":100,"commission":6,"net":94}]})";
const char* kBadRow = R"({"merchant_rows":[{"o":"A2","food":100,"commission":6,"net":90}]})";
const std::string kOtherChain(64, 'a');

fs::path verifyBinary() {
#ifdef WITNESS_VERIFY_BINARY
  return fs::path(WITNESS_VERIFY_BINARY);
#else
  return fs::path();
#endif
}

// Every folder under witness-evidence whose name does not start with '.'.
std::vector<fs::path> savedFolders(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir / "witness-evidence", ec))
    if (e.is_directory() && !e.path().filename().string().starts_with(".")) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

struct EvidenceE2E : ::testing::Test {
  scopedTempDir scratch = e2e::scratchFolder("witness-evidence-e2e-");
  fs::path dir = scratch.path;
  fs::path exe;
  fakePlatform platform;
  testLedger ledger;
  std::vector<std::string> env;

  void SetUp() override {
    exe = dir / e2e::nodeFileName();
    fs::copy_file(e2e::nodeBinary(), exe);
    ledger = makeLedger({{"2024-05-01", kClean}, {"2024-05-02", kClean}});
    platform.start([this](const fakeRequest& r) {
      fakeReply reply = serveLedger(ledger, r);
      reply.headers.push_back({"Date", "Sun, 05 May 2024 10:00:00 GMT"});
      return reply;
    });
    env = {"VARNEL_API=" + platform.url(), "TZ=UTC", "PATH=/usr/bin:/bin"};
  }
  void TearDown() override { platform.stop(); }

  runResult runOnce() { return e2e::runNode(exe, dir, {"--once"}, env); }
  // witness-verify of this build runs natively, also when the node runs in wine.
  runResult verify(const std::vector<std::string>& args) {
    const char* wine = std::getenv("WITNESS_E2E_WINE");
    std::string saved = wine != nullptr ? wine : "";
    if (wine != nullptr) ::unsetenv("WITNESS_E2E_WINE");
    runResult r = e2e::runNode(verifyBinary(), dir, args, {"PATH=/usr/bin:/bin"});
    if (wine != nullptr) ::setenv("WITNESS_E2E_WINE", saved.c_str(), 1);
    return r;
  }
  // WITNESS_ALARM_COMMAND writing what it got to alarm.txt: cmd's text under
  // wine (delayed expansion, "^|" for "|"), the shell's words otherwise.
  static std::string alarmToFile(const std::string& cmdText, const std::string& shellWords) {
    return e2e::underWine() ? "WITNESS_ALARM_COMMAND=cmd.exe /v:on /c \"<nul set /p =" + cmdText +
                                  "> alarm.tmp& move alarm.tmp alarm.txt\""
                            : "WITNESS_ALARM_COMMAND=printf '%s' " + shellWords +
                                  " > alarm.tmp && mv alarm.tmp alarm.txt";
  }
  static std::string waitForFile(const fs::path& p) {
    for (int i = 0; i < 200 && !fs::exists(p); ++i) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(100ms);
    return readFileBytes(p);
  }
  void remember(const std::string& day, const std::string& chain) {
    writeFile(dir / "witness-state.json",
              R"({"node_id":"abcdef0123456789","seen":{")" + day + R"(":")" + chain + "\"}}");
  }
};

// Each kind of ledger problem leaves a folder from which witness-verify
// reproduces exactly the node's findings.
TEST_F(EvidenceE2E, EachLedgerProblemSavesAFolderThatRechecks) {
  struct scenario {
    std::string name;
    std::function<void(EvidenceE2E&)> arrange;
    std::string problem;
    std::size_t dayRecords;
  };
  std::vector<scenario> cases = {
      {"rewritten day",
       [](EvidenceE2E& t) {
         t.ledger.bodies["2024-05-02"] = replaceAll(t.ledger.bodies["2024-05-02"], "\"net\":94", "\"net\":95");
       },
       "2024-05-02: 哈希链复算不一致", 1},
      {"row rule",
       [](EvidenceE2E& t) { t.ledger = makeLedger({{"2024-05-01", kClean}, {"2024-05-02", kBadRow}}); },
       "2024-05-02: 商家行 A2: 净额恒等式不成立", 1},
      {"vanished day", [](EvidenceE2E& t) { t.remember("2024-04-30", kOtherChain); },
       "锚点消失: 2024-04-30", 0},
      {"changed day", [](EvidenceE2E& t) { t.remember("2024-05-01", kOtherChain); },
       "锚点被改: 2024-05-01", 1},
  };
  for (const scenario& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "witness-evidence");
    fs::remove(dir / "witness-state.json");
    ledger = makeLedger({{"2024-05-01", kClean}, {"2024-05-02", kClean}});
    c.arrange(*this);
    runResult r = runOnce();
    EXPECT_EQ(r.status, 1);
    std::vector<fs::path> folders = savedFolders(dir);
    ASSERT_EQ(folders.size(), 1u) << r.out;
    const fs::path& f = folders[0];
    EXPECT_TRUE(std::regex_match(f.filename().string(), std::regex(R"(\d{8}-\d{6})")));
    // The dim line follows the alarm block at once.
    std::string rule(56, '!');
    EXPECT_NE(r.out.find(rule + "\x1b[0m\n\x1b[2m  证据已保存: " + e2e::shownPath(f) + "\x1b[0m\n"),
              std::string::npos)
        << r.out;

    std::string finding = readFileBytes(f / "finding.txt");
    EXPECT_NE(finding.find("\n" + c.problem + "\n"), std::string::npos) << finding;
    EXPECT_NE(finding.find("平台 / platform: " + platform.url() + "\n"), std::string::npos);
    auto index = decodeResponses(readFileBytes(f / "responses.json"));
    ASSERT_TRUE(index.has_value()) << index.error();
    std::size_t pages = 0, days = 0;
    for (const savedResponse& s : *index) {
      EXPECT_EQ(s.Date, "Sun, 05 May 2024 10:00:00 GMT");
      EXPECT_EQ(s.Status, 200);
      if (s.Kind == "listing") {
        ++pages;
        EXPECT_EQ(s.URL, platform.url() + "/ledger/anchors?after=");
        EXPECT_EQ(readFileBytes(f / s.File), anchorsJSON(ledger.anchors));
      } else {
        ++days;
        EXPECT_EQ(readFileBytes(f / s.File), ledger.bodies[s.Day]);
      }
    }
    EXPECT_EQ(pages, 1u);
    EXPECT_EQ(days, c.dayRecords);

    runResult v = verify({f.string()});
    EXPECT_EQ(v.status, 1) << v.out;
    EXPECT_NE(v.out.find("✗ 已复现 / reproduced: " + c.problem + "\n"), std::string::npos) << v.out;
    EXPECT_EQ(v.out.find("无法复现"), std::string::npos) << v.out;
    EXPECT_EQ(v.out.find("另外发现"), std::string::npos) << v.out;
  }
}

TEST_F(EvidenceE2E, AConnectionFailureSavesNothing) {
  ledger.overrides["/ledger/anchors?after="] = fakeReply{.status = 500};
  runResult r = runOnce();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(savedFolders(dir).empty());
  EXPECT_EQ(r.out.find("证据已保存"), std::string::npos);
}

// A folder whose bytes agree with what was witnessed shows nothing; a
// changed byte in a saved record does; a hostile index is refused.
TEST_F(EvidenceE2E, VerifyJudgesTheBytesAlone) {
  fs::path f = dir / "folder";
  fs::create_directories(f);
  writeFile(f / "listing-001.json", anchorsJSON(ledger.anchors));
  writeFile(f / "day-001.json", ledger.bodies["2024-05-02"]);
  std::vector<savedResponse> index = {
      {"listing-001.json", "listing", "", "u", 200, "", "2024-05-05T10:00:00Z"},
      {"day-001.json", "day", "2024-05-02", "u", 200, "", "2024-05-05T10:00:00Z"}};
  writeFile(f / "responses.json", encodeResponses(index));
  witnessedRecord w{"go-0.2.1", 0, {}, {{"2024-05-01", ledger.anchors[0].ChainHash}}, {}};
  writeFile(f / "witnessed.json", encodeWitnessed(w));
  runResult v = verify({f.string()});
  EXPECT_EQ(v.status, 0) << v.out;
  EXPECT_NE(v.out.find("✓ 保存的字节没有显示任何问题"), std::string::npos) << v.out;

  // One record on its own, from the chain value before it.
  v = verify({(f / "day-001.json").string(), "--previous", ledger.anchors[0].ChainHash});
  EXPECT_EQ(v.status, 0) << v.out;
  EXPECT_NE(v.out.find("复算链值 / chain value:    " + ledger.anchors[1].ChainHash), std::string::npos);

  writeFile(f / "day-001.json", replaceAll(ledger.bodies["2024-05-02"], "\"net\":94", "\"net\":93"));
  v = verify({f.string()});
  EXPECT_EQ(v.status, 1) << v.out;
  EXPECT_NE(v.out.find("✗ 另外发现 / also found: 2024-05-02: 哈希链复算不一致"), std::string::npos);

  index[1].File = "../witness-state.json";
  writeFile(f / "responses.json", encodeResponses(index));
  v = verify({f.string()});
  EXPECT_EQ(v.status, 2);
  EXPECT_NE(v.out.find("unsafe file name"), std::string::npos) << v.out;
  EXPECT_EQ(verify({(dir / "missing").string()}).status, 2);
}

// The same findings (kinds and days) are saved once a day, however the
// failure texts around them change, and a later round says where they are.
// Whatever keeps a folder from being saved is said and reaches the alarm
// command; only the node's own folders count toward the limits.
TEST_F(EvidenceE2E, SameFindingAtMostOnceADayAndTheLimitsHold) {
  env.push_back(alarmToFile("!WITNESS_EVIDENCE!^|!WITNESS_EVIDENCE_ERROR!",
                            "\"$WITNESS_EVIDENCE|$WITNESS_EVIDENCE_ERROR\""));
  // cmd writes in its own code page: under wine only the '|' is compared.
  auto alarmSaw = [&](const std::string& folder, const std::string& error) {
    std::string got = waitForFile(dir / "alarm.txt");
    fs::remove(dir / "alarm.txt");
    if (folder == "new")
      EXPECT_TRUE(!got.starts_with("|") && got.ends_with("|")) << got;
    else if (!e2e::underWine())
      EXPECT_EQ(got, folder + "|" + error);
    else
      EXPECT_EQ(got.starts_with("|"), folder.empty()) << got;
  };
  // A changed day, then a day that fails to come, each round with another text.
  remember("2024-05-01", kOtherChain);
  ledger.overrides["/ledger/days/2024-05-02"] = fakeReply{.status = 500};
  runResult r = runOnce();
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(savedFolders(dir).size(), 1u);
  std::string first = e2e::shownPath(savedFolders(dir)[0]);
  alarmSaw(first, "");
  std::this_thread::sleep_for(1100ms);  // a new folder would get a new name
  ledger.overrides["/ledger/days/2024-05-02"] = fakeReply{.status = 503};
  r = runOnce();
  EXPECT_NE(r.out.find("拉取账本失败: HTTP 503"), std::string::npos) << r.out;
  EXPECT_EQ(savedFolders(dir).size(), 1u);
  EXPECT_NE(r.out.find("\x1b[2m  证据(今天已保存): " + first + "\x1b[0m\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("证据已保存"), std::string::npos);
  alarmSaw(first, "");

  // Another finding gets its own folder.
  ledger.overrides.clear();
  remember("2024-04-29", kOtherChain);
  EXPECT_EQ(runOnce().status, 1);
  EXPECT_EQ(savedFolders(dir).size(), 2u);
  alarmSaw("new", "");  // a folder of its own

  // Folders of other names do not count; 100 of the node's own do.
  fs::path root = dir / "witness-evidence";
  for (int i = 0; i < 98; ++i) fs::create_directory(root / ("backup-" + std::to_string(i)));
  remember("2024-04-28", kOtherChain);
  EXPECT_EQ(runOnce().status, 1);
  EXPECT_EQ(savedFolders(dir).size(), 101u);
  alarmSaw("new", "");  // a folder of its own
  for (int i = 0; i < 97; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "20000101-0000%02d", i);
    fs::create_directory(root / name);
  }
  remember("2024-04-27", kOtherChain);
  r = runOnce();
  EXPECT_EQ(savedFolders(dir).size(), 198u);
  EXPECT_NE(r.out.find("\x1b[2m  证据未保存: 已有 100 个证据文件夹,达到上限\x1b[0m\n"),
            std::string::npos)
      << r.out;
  alarmSaw("", "已有 100 个证据文件夹,达到上限");

  // 1 GiB in all: no more.
  for (int i = 0; i < 97; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "20000101-0000%02d", i);
    fs::remove(root / name);
  }
  fs::create_directory(root / "20000101-000000");
  writeFile(root / "20000101-000000" / "x", "");
  fs::resize_file(root / "20000101-000000" / "x", (std::uintmax_t{1} << 30) - 100);
  remember("2024-04-26", kOtherChain);
  r = runOnce();
  EXPECT_EQ(savedFolders(dir).size(), 102u);
  EXPECT_NE(r.out.find("\x1b[2m  证据未保存: 证据文件夹合计已达 1 GiB 上限\x1b[0m\n"),
            std::string::npos)
      << r.out;
  alarmSaw("", "证据文件夹合计已达 1 GiB 上限");
}

// Day records past the 1 GiB left out: the folder keeps the smaller ones and
// names each one left out with its size and SHA-256; witness-verify still
// reads it.
TEST_F(EvidenceE2E, AFolderKeepsWhatFitsAndNamesWhatItLeftOut) {
  std::string padded =
      std::string(R"({"merchant_rows":[{"o":"A3","food":100,"commission":6,"net":90}],"pad":")") +
      std::string(3 << 20, 'x') + "\"}";
  ledger = makeLedger({{"2024-05-01", kClean}, {"2024-05-02", kBadRow}, {"2024-05-03", padded}});
  fs::path root = dir / "witness-evidence";
  fs::create_directories(root / "20000101-000000");
  writeFile(root / "20000101-000000" / "x", "");
  fs::resize_file(root / "20000101-000000" / "x", (std::uintmax_t{1} << 30) - (2 << 20));
  runResult r = runOnce();
  EXPECT_EQ(r.status, 1);
  std::vector<fs::path> folders = savedFolders(dir);
  ASSERT_EQ(folders.size(), 2u) << r.out;
  const fs::path& f = folders[1];
  EXPECT_NE(r.out.find("证据已保存: " + e2e::shownPath(f)), std::string::npos) << r.out;
  auto index = decodeResponses(readFileBytes(f / "responses.json"));
  ASSERT_TRUE(index.has_value()) << index.error();
  ASSERT_EQ(index->size(), 2u);
  EXPECT_EQ((*index)[1].Day, "2024-05-02");
  EXPECT_EQ(readFileBytes(f / (*index)[1].File), ledger.bodies["2024-05-02"]);
  std::string body = ledger.bodies["2024-05-03"];
  std::string finding = readFileBytes(f / "finding.txt");
  EXPECT_NE(finding.find("\n  2024-05-03 · " + std::to_string(body.size()) +
                         " 字节 bytes · SHA-256 " + sha256Hex(body) + " · " + platform.url() +
                         "/ledger/days/2024-05-03 · 超出 1 GiB 上限 / past the 1 GiB limit\n"),
            std::string::npos)
      << finding;
  runResult v = verify({f.string()});
  EXPECT_EQ(v.status, 1) << v.out;
  EXPECT_NE(v.out.find("✗ 已复现 / reproduced: 2024-05-02: 商家行 A2: 净额恒等式不成立\n"),
            std::string::npos)
      << v.out;
  // Nothing is left in the spool.
  EXPECT_FALSE(fs::exists(root / ".spool")) << r.out;
}

// A write that fails (here files may not pass 64 KiB, as on a full disk)
// says why, leaves no temporary folder behind, and the next round saves.
TEST_F(EvidenceE2E, AFailedWriteSaysWhyAndLeavesNothing) {
  if (e2e::underWine()) GTEST_SKIP() << "a file size limit would stop wine itself";
  std::vector<std::pair<std::string, std::string>> days;
  for (int i = 0; i < 500; ++i) {
    char day[16];
    std::snprintf(day, sizeof day, "%04d-%02d-%02d", 2020 + i / 336, i / 28 % 12 + 1, i % 28 + 1);
    days.emplace_back(day, i == 499 ? kBadRow : kClean);
  }
  ledger = makeLedger(days);   // its first anchor page is larger than 64 KiB
  ::signal(SIGXFSZ, SIG_IGN);  // the node then gets EFBIG, not the signal
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 64 << 10;
  ::setrlimit(RLIMIT_FSIZE, &small);
  runResult r = runOnce();
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\x1b[2m  证据未保存: 写入失败("), std::string::npos) << r.out;
  EXPECT_TRUE(savedFolders(dir).empty());
  for (const auto& e : fs::directory_iterator(dir / "witness-evidence"))
    EXPECT_FALSE(e.path().filename().string().ends_with(".partial")) << e.path();

  fs::remove(dir / "witness-state.json");  // the same finding again
  r = runOnce();
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(savedFolders(dir).size(), 1u);
  EXPECT_NE(r.out.find("证据已保存: " + e2e::shownPath(savedFolders(dir)[0])), std::string::npos);
}

// Day records wait on disk: the node's peak memory does not grow with the
// number of days its problems name (ten records of 4 MiB against one). GNU
// time measures the node alone: a process started straight from this test
// would count the test's own memory too.
TEST_F(EvidenceE2E, KeptDayRecordsWaitOnDiskNotInMemory) {
  if (e2e::underWine()) GTEST_SKIP() << "wine's own memory would be measured";
  if (!fs::exists("/usr/bin/time")) GTEST_SKIP() << "needs GNU time";
  auto peakKiB = [&](int flagged) -> long {
    std::vector<std::pair<std::string, std::string>> days;
    for (int i = 0; i < 10; ++i) {
      days.emplace_back(
          "2024-05-1" + std::to_string(i),
          std::string(R"({"merchant_rows":[{"o":"A","food":100,"commission":6,"net":)") +
              (i < flagged ? "90" : "94") + R"(}],"pad":")" + std::string(4 << 20, 'x') + "\"}");
    }
    ledger = makeLedger(days);
    fs::remove_all(dir / "witness-evidence");
    fs::remove(dir / "witness-state.json");
    runResult r = e2e::runNode("/usr/bin/time", dir,
                               {"-f", "%M", "-o", "peak.txt", exe.string(), "--once"}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(savedFolders(dir).size(), 1u);
    // The figure comes last, after a line about the exit status.
    std::string peak = readFileBytes(dir / "peak.txt");
    std::size_t last = peak.find_last_of('\n', peak.size() >= 2 ? peak.size() - 2 : 0);
    return std::atol(peak.c_str() + (last == std::string::npos ? 0 : last + 1));
  };
  long one = peakKiB(1), ten = peakKiB(10);
  EXPECT_GT(one, 0);
  EXPECT_LT(ten - one, 8 << 10) << "peak KiB with one named day " << one << ", with ten " << ten;
}

// A password in VARNEL_API reaches no failure text, wherever it goes: the
// screen, the log, the evidence folder, the heartbeat, the alarm command.
TEST_F(EvidenceE2E, APasswordReachesNoTextAnywhere) {
  std::string url = platform.url();
  url.insert(url.find("://") + 3, "user:s3cret@");
  env[0] = "VARNEL_API=" + url;
  env.push_back(alarmToFile("!WITNESS_MESSAGE!", "\"$WITNESS_MESSAGE\""));
  // A changed day, then a day whose body is cut short.
  remember("2024-05-01", kOtherChain);
  ledger.overrides["/ledger/days/2024-05-02"] =
      fakeReply{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n{"};
  runResult r = runOnce();
  EXPECT_EQ(r.status, 1);
  std::string alarm = waitForFile(dir / "alarm.txt");
  ASSERT_EQ(savedFolders(dir).size(), 1u);
  std::vector<std::string> texts = {r.out, readFileBytes(dir / "witness-log.txt"), alarm};
  for (const auto& e : fs::directory_iterator(savedFolders(dir)[0]))
    texts.push_back(readFileBytes(e.path()));
  std::string heartbeats;
  for (const fakeRequest& q : platform.requests()) heartbeats += q.body;
  texts.push_back(heartbeats);
  for (const std::string& t : texts) EXPECT_EQ(t.find("s3cret"), std::string::npos) << t;
  // Under wine the Windows client takes the cut body as whole, and the
  // reader's text quotes no URL.
  if (!e2e::underWine()) {
    std::string shown =
        "拉取账本失败: GET http://user:***@127.0.0.1:" + std::to_string(platform.port()) +
        "/ledger/days/2024-05-02: ";
    EXPECT_NE(alarm.find(shown), std::string::npos) << alarm;
    EXPECT_NE(heartbeats.find(shown), std::string::npos) << heartbeats;
    EXPECT_NE(readFileBytes(savedFolders(dir)[0] / "witnessed.json").find(shown),
              std::string::npos);
  }
}

// A node killed while it saves leaves only complete folders under final names.
TEST_F(EvidenceE2E, AKillWhileSavingLeavesNoHalfFolder) {
  std::string rows = "[";
  for (int i = 0; i < 60000; ++i)
    rows += std::string(i ? "," : "") + R"({"o":"R)" + std::to_string(i) + R"(","food":100,"commission":6,"net":94})";
  rows += "]";
  ledger = makeLedger({{"2024-05-01", R"({"merchant_rows":)" + rows + "}"}});
  ledger.bodies["2024-05-01"] = replaceAll(ledger.bodies["2024-05-01"], "\"R59999\"", "\"X59999\"");
  // Killed at a different moment each time; whatever the moment, every
  // folder under a final name is complete.
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::remove(dir / "witness-state.json");
    e2e::nodeProcess p = e2e::spawnNode(exe, dir, {"--once"}, env, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(60 * attempt));
    ::kill(p.pid, SIGKILL);
    int ws = 0;
    ::waitpid(p.pid, &ws, 0);
    for (const fs::path& f : savedFolders(dir)) {
      for (const char* name : {"finding.txt", "responses.json", "witnessed.json", "listing-001.json"})
        EXPECT_TRUE(fs::exists(f / name)) << f << " " << name;
      EXPECT_EQ(readFileBytes(f / "day-001.json"), ledger.bodies["2024-05-01"]);
    }
    fs::remove_all(dir / "witness-evidence");  // the next attempt saves afresh
  }
}

// The alarm command learns the verdict from its environment only.
TEST_F(EvidenceE2E, AlarmCommandGetsTheVerdictThroughItsEnvironment) {
  auto waitFor = [](const fs::path& p) {
    for (int i = 0; i < 200 && !fs::exists(p); ++i) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(100ms);
    return readFileBytes(p);
  };
  // The user's own text: POSIX shell words, or a Windows command line whose
  // variables cmd expands only after it has parsed the line.
  env.push_back(e2e::underWine()
                    ? "WITNESS_ALARM_COMMAND=cmd.exe /v:on /c \"<nul set /p =!WITNESS_VERDICT!^|!WITNESS_MESSAGE!^|!WITNESS_EVIDENCE!> alarm.tmp & move alarm.tmp alarm.txt\""
                    : "WITNESS_ALARM_COMMAND=printf '%s|%s|%s' \"$WITNESS_VERDICT\" \"$WITNESS_MESSAGE\" "
                      "\"$WITNESS_EVIDENCE\" > alarm.tmp && mv alarm.tmp alarm.txt");
  // A row id full of shell metacharacters reaches the message and runs nothing.
  std::string id = R"(A';touch pwned1;'$(touch pwned2)`touch pwned3`\"|touch pwned4)";
  std::string payload = R"({"merchant_rows":[{"o":")" + replaceAll(replaceAll(id, "\\", "\\\\"), "\"", "\\\"") +
                        R"(","food":100,"commission":6,"net":90}]})";
  ledger = makeLedger({{"2024-05-01", payload}});
  EXPECT_EQ(runOnce().status, 1);
  std::string got = waitFor(dir / "alarm.txt");
  std::vector<fs::path> folders = savedFolders(dir);
  ASSERT_EQ(folders.size(), 1u);
  std::string want = "ledger|2024-05-01: 商家行 " + id + ": 净额恒等式不成立|" + e2e::shownPath(folders[0]);
  if (e2e::underWine()) {
    // cmd writes the file in its own code page: compare the ASCII parts.
    EXPECT_TRUE(got.starts_with("ledger|2024-05-01: ")) << got;
    EXPECT_NE(got.find(" " + id + ": "), std::string::npos) << got;
  } else {
    EXPECT_EQ(got, want);
  }
  for (const char* p : {"pwned1", "pwned2", "pwned3", "pwned4"}) EXPECT_FALSE(fs::exists(dir / p)) << p;

  fs::remove(dir / "alarm.txt");
  ledger.overrides["/ledger/anchors?after="] = fakeReply{.status = 500};
  EXPECT_EQ(runOnce().status, 1);
  got = waitFor(dir / "alarm.txt");
  if (e2e::underWine()) {
    EXPECT_TRUE(got.starts_with("connection|")) << got;
    EXPECT_NE(got.find(": HTTP 500|"), std::string::npos) << got;
  } else {
    EXPECT_EQ(got, "connection|连接失败: HTTP 500|");
  }
}

// Whether a verdict accuses the ledger follows what was found, never how the
// platform named the day: a day named like a connection failure, with a row
// that breaks the rules, is a ledger problem with its evidence.
TEST_F(EvidenceE2E, ADayNamedLikeAFailureIsStillALedgerProblem) {
  env.push_back(e2e::underWine() ? "WITNESS_ALARM_COMMAND=cmd.exe /v:on /c \"<nul set /p "
                                   "=!WITNESS_VERDICT!> alarm.tmp& move alarm.tmp alarm.txt\""
                                 : "WITNESS_ALARM_COMMAND=printf '%s' \"$WITNESS_VERDICT\" > "
                                   "alarm.tmp && mv alarm.tmp alarm.txt");
  for (const char* name : {"拉取账本失败: GET x: timeout", "连接失败: x"}) {
    SCOPED_TRACE(name);
    fs::remove_all(dir / "witness-evidence");
    fs::remove(dir / "witness-state.json");
    fs::remove(dir / "alarm.txt");
    ledger = makeLedger({{"2024-05-01", kClean}, {name, kBadRow}});
    runResult r = runOnce();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(std::string(name) + ": 商家行 A2: 净额恒等式不成立"), std::string::npos) << r.out;
    EXPECT_EQ(savedFolders(dir).size(), 1u);
    for (int i = 0; i < 200 && !fs::exists(dir / "alarm.txt"); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(readFileBytes(dir / "alarm.txt"), "ledger");
  }
}

}  // namespace
}  // namespace witness

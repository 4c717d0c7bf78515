// End-to-end: the evidence folder that an alarm for a ledger problem leaves
// next to the node, witness-verify rechecking it from the folder alone, and
// the owner's alarm command.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "tests/node_fixture.h"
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

struct EvidenceE2E : e2e::nodeFixture {
  EvidenceE2E() {
    ledger = makeLedger({{"2024-05-01", kClean}, {"2024-05-02", kClean}});
    serve = [this](const fakeRequest& r) {
      fakeReply reply = serveLedger(ledger, r);
      reply.headers.push_back({"Date", "Sun, 05 May 2024 10:00:00 GMT"});
      return reply;
    };
  }

  // witness-verify of this build runs natively, also when the node runs in wine.
  runResult verify(const std::vector<std::string>& args) {
    const char* wine = std::getenv("WITNESS_E2E_WINE");
    std::string saved = wine != nullptr ? wine : "";
    if (wine != nullptr) ::unsetenv("WITNESS_E2E_WINE");
    runResult r = e2e::runNode(verifyBinary(), dir, args, {"PATH=/usr/bin:/bin"});
    if (wine != nullptr) ::setenv("WITNESS_E2E_WINE", saved.c_str(), 1);
    return r;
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

TEST_F(EvidenceE2E, SameFindingAtMostOnceADayAndTheLimitsHold) {
  remember("2024-04-30", kOtherChain);
  EXPECT_EQ(runOnce().status, 1);
  ASSERT_EQ(savedFolders(dir).size(), 1u);
  std::this_thread::sleep_for(1100ms);  // a new folder would get a new name
  remember("2024-04-30", kOtherChain);
  runResult r = runOnce();
  EXPECT_EQ(savedFolders(dir).size(), 1u);
  EXPECT_EQ(r.out.find("证据已保存"), std::string::npos);

  // Another finding gets its own folder.
  remember("2024-04-29", kOtherChain);
  EXPECT_EQ(runOnce().status, 1);
  EXPECT_EQ(savedFolders(dir).size(), 2u);

  // 100 folders: no more.
  for (int i = 0; i < 98; ++i) fs::create_directory(dir / "witness-evidence" / ("2000-" + std::to_string(i)));
  remember("2024-04-28", kOtherChain);
  runOnce();
  EXPECT_EQ(savedFolders(dir).size(), 100u);

  // 1 GiB in all: no more.
  for (int i = 0; i < 98; ++i) fs::remove(dir / "witness-evidence" / ("2000-" + std::to_string(i)));
  fs::create_directory(dir / "witness-evidence" / "big");
  fs::resize_file((writeFile(dir / "witness-evidence" / "big" / "x", ""), dir / "witness-evidence" / "big" / "x"),
                  (std::uintmax_t{1} << 30) - 100);
  remember("2024-04-27", kOtherChain);
  r = runOnce();
  EXPECT_EQ(savedFolders(dir).size(), 3u);
  EXPECT_EQ(r.out.find("证据已保存"), std::string::npos);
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

  // An outage runs the command once it has lasted three cycles (counted
  // across --once runs), once, and once more when a cycle completes clean.
  fs::remove(dir / "alarm.txt");
  fs::remove(dir / "witness-state.json");
  fs::remove(dir / "witness-findings.json");
  ledger = makeLedger({{"2024-05-01", kClean}});
  ledger.overrides["/ledger/anchors?after="] = fakeReply{.status = 500};
  for (int run = 1; run <= 4; ++run) {
    EXPECT_EQ(runOnce().status, 1);
    if (run == 3) {
      got = waitFor(dir / "alarm.txt");
      if (e2e::underWine()) {
        EXPECT_TRUE(got.starts_with("connection|")) << got;
        EXPECT_NE(got.find(": HTTP 500|"), std::string::npos) << got;
      } else {
        EXPECT_EQ(got, "connection|连接失败: HTTP 500|");
      }
      fs::remove(dir / "alarm.txt");
    } else {
      std::this_thread::sleep_for(300ms);
      EXPECT_FALSE(fs::exists(dir / "alarm.txt")) << "run " << run;
    }
  }
  ledger.overrides.clear();
  EXPECT_EQ(runOnce().status, 0);
  got = waitFor(dir / "alarm.txt");
  EXPECT_TRUE(got.starts_with("recovered|")) << got;
  EXPECT_TRUE(got.ends_with("|")) << got;
}

// Whether a verdict accuses the ledger follows what was found, never how the
// platform named the day: a day named like a connection failure, with a row
// that breaks the rules, is a ledger problem with its evidence.
TEST_F(EvidenceE2E, ADayNamedLikeAFailureIsStillALedgerProblem) {
  env.push_back(e2e::underWine()
                    ? "WITNESS_ALARM_COMMAND=cmd.exe /v:on /c \"<nul set /p =!WITNESS_VERDICT!> alarm.tmp & move alarm.tmp alarm.txt\""
                    : "WITNESS_ALARM_COMMAND=printf '%s' \"$WITNESS_VERDICT\" > alarm.tmp && mv alarm.tmp alarm.txt");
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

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

#include "tests/evidence_support.h"
#include "tests/node_fixture.h"
#include "witness/core/crypto/digest.h"
#include "witness/core/evidence/evidence_format.h"
#include "witness/platform/compress.h"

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

using e2e::alarmToFile;
using e2e::savedFolders;
using e2e::verifyBinary;
using e2e::waitForFile;

struct EvidenceE2E : e2e::nodeFixture {
  EvidenceE2E() {
    ledger = makeLedger({{"2024-05-01", kClean}, {"2024-05-02", kClean}});
    serve = [this](const fakeRequest& r) {
      fakeReply reply = serveLedger(ledger, r);
      reply.headers.push_back({"Date", "Sun, 05 May 2024 10:00:00 GMT"});
      return reply;
    };
  }

  runResult verify(const std::vector<std::string>& args) { return e2e::runVerify(dir, args); }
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
    int verifyStatus;  // the platform's own bytes (1) or only this node's record (3)
  };
  std::vector<scenario> cases = {
      {"rewritten day",
       [](EvidenceE2E& t) {
         t.ledger.bodies["2024-05-02"] = replaceAll(t.ledger.bodies["2024-05-02"], "\"net\":94", "\"net\":95");
       },
       "2024-05-02: 哈希链复算不一致", 1, 1},
      {"row rule",
       [](EvidenceE2E& t) { t.ledger = makeLedger({{"2024-05-01", kClean}, {"2024-05-02", kBadRow}}); },
       "2024-05-02: 商家行 A2: 净额恒等式不成立", 1, 1},
      {"vanished day", [](EvidenceE2E& t) { t.remember("2024-04-30", kOtherChain); },
       "锚点消失: 2024-04-30", 0, 3},
      {"changed day", [](EvidenceE2E& t) { t.remember("2024-05-01", kOtherChain); },
       "锚点被改: 2024-05-01", 1, 3},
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
    EXPECT_EQ(v.status, c.verifyStatus) << v.out;
    std::string claimLine = c.verifyStatus == 1 ? "\n✗ 平台自己的字节显示 / the platform's own bytes show: "
                                                : "\n• 本节点的记录称 / this node's record says: ";
    EXPECT_NE(v.out.find(claimLine + c.problem + "\n"), std::string::npos) << v.out;
    EXPECT_EQ(v.out.find("\n? "), std::string::npos) << v.out;
  }
}

TEST_F(EvidenceE2E, AConnectionFailureSavesNothing) {
  ledger.overrides["/ledger/anchors?after="] = fakeReply{.status = 500};
  runResult r = runOnce();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(savedFolders(dir).empty());
  EXPECT_EQ(r.out.find("证据已保存"), std::string::npos);
}

// Forged folders made from real saved ones: witness-verify says only what
// the bytes show, in the class of claim each finding belongs to, and refuses
// what the node never writes.
TEST_F(EvidenceE2E, ForgedFoldersGetTheStatusAndClassTheBytesShow) {
  // Real folders, saved by the node.
  auto save = [&](const std::string& name) {
    runResult r = runOnce();
    EXPECT_EQ(r.status, 1) << r.out;
    std::vector<fs::path> folders = savedFolders(dir);
    EXPECT_EQ(folders.size(), 1u) << r.out;
    fs::path kept = dir / ("real-" + name);
    fs::rename(folders.at(0), kept);
    fs::remove(dir / "witness-state.json");
    return kept;
  };
  // Two days swapped in the listing: the chain breaks at the first of them.
  std::vector<std::pair<std::string, std::string>> six;
  for (int d = 1; d <= 6; ++d) six.push_back({"2024-05-0" + std::to_string(d), kClean});
  ledger = makeLedger(six);
  const std::string chainOf4 = ledger.anchors[3].ChainHash, chainOf5 = ledger.anchors[4].ChainHash;
  std::swap(ledger.anchors[3], ledger.anchors[4]);
  fs::path swapped = save("swap");
  // Two listing pages; one remembered day vanished and one changed.
  std::vector<std::pair<std::string, std::string>> many;
  for (int d = 0; d < 401; ++d) many.push_back({"d" + std::to_string(1000 + d), kClean});
  ledger = makeLedger(many);
  writeFile(dir / "witness-state.json",
            R"({"node_id":"abcdef0123456789","seen":{"c1000":")" + kOtherChain + R"(","d1001":")" + kOtherChain + "\"}}");
  fs::path paged = save("paged");
  const std::string listedOf1001 = ledger.anchors[1].ChainHash;
  // One day listed twice with two chain values.
  ledger = makeLedger({{"2024-05-01", kClean}, {"2024-05-02", kClean}});
  ledger.anchors.push_back({"2024-05-01", ledger.anchors[0].PayloadHash, kOtherChain});
  fs::path conflicted = save("conflict");

  auto editIndex = [](const fs::path& f, const std::function<void(std::vector<savedResponse>&)>& change) {
    auto index = decodeResponses(readFileBytes(f / "responses.json"));
    ASSERT_TRUE(index.has_value()) << index.error();
    change(*index);
    writeFile(f / "responses.json", encodeResponses(*index));
  };
  auto editWitnessed = [](const fs::path& f, const std::function<void(witnessedRecord&)>& change) {
    auto w = decodeWitnessed(readFileBytes(f / "witnessed.json"));
    ASSERT_TRUE(w.has_value()) << w.error();
    change(*w);
    writeFile(f / "witnessed.json", encodeWitnessed(*w));
  };
  auto editText = [](const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = readFileBytes(file);
    ASSERT_NE(text.find(from), std::string::npos) << file << ": " << from;
    writeFile(file, replaceAll(text, from, to));
  };
  auto dropKind = [&](const fs::path& f, const std::string& kind, std::size_t keep) {
    editIndex(f, [&](std::vector<savedResponse>& index) {
      std::vector<savedResponse> kept;
      std::size_t seen = 0;
      for (savedResponse& r : index)
        if (r.Kind != kind || seen++ < keep) kept.push_back(r);
      index = kept;
    });
  };

  struct forgery {
    std::string name;
    fs::path from;
    std::function<void(const fs::path&)> forge;
    int status;
    std::size_t platformClaims, nodeClaims;
    std::vector<std::string> shown;  // lines or parts the output must hold
  };
  const std::string platformLine = "\n✗ 平台自己的字节显示 / the platform's own bytes show: ";
  const std::string nodeLine = "\n• 本节点的记录称 / this node's record says: ";
  std::vector<forgery> cases = {
      {"swap as saved", swapped, [](const fs::path&) {}, 1, 1, 0,
       {platformLine + "2024-05-05: 哈希链复算不一致\n"}},
      // The node's chain_before is a cross-check: edited, it is named, and
      // the listing's anchor before the day still decides.
      {"swap, chain_before edited", swapped,
       [&](const fs::path& f) { editWitnessed(f, [&](witnessedRecord& w) { w.ChainBefore.at(0).second = chainOf4; }); },
       1, 1, 0,
       {platformLine + "2024-05-05: 哈希链复算不一致\n",
        "\n? 注意:witnessed.json 记下的 2024-05-05 之前的链值与目录的不同;复算用的是目录的值 / note: witnessed.json's "
        "chain value before 2024-05-05 differs from the listing's; the recheck uses the listing's\n  witnessed.json:       " +
            chainOf4 + "\n"}},
      {"swap, no listing", swapped, [&](const fs::path& f) { dropKind(f, "listing", 0); }, 2, 0, 0,
       {"无法使用 / unusable: day-001.json: no saved listing page lists its day\n"}},
      {"swap, record of an unlisted day", swapped,
       [&](const fs::path& f) { editIndex(f, [](std::vector<savedResponse>& x) { x.back().Day = "2024-06-01"; }); }, 2,
       0, 0, {"no saved listing page lists its day"}},
      {"swap, escape in a chain value", swapped,
       [&](const fs::path& f) { editText(f / "listing-001.json", chainOf5, "\\u001b[8m"); }, 1, 1, 0,
       {"目录链值 / listed chain:   \\x1b[8m\n"}},
      {"swap, a file named twice", swapped,
       [&](const fs::path& f) { editIndex(f, [](std::vector<savedResponse>& x) { x.push_back(x.back()); }); }, 2, 0, 0,
       {"\"day-001.json\" is listed twice"}},
      {"swap, a record that is a link", swapped,
       [&](const fs::path& f) {
         writeFile(dir / "outside.json", readFileBytes(f / "day-001.json"));
         fs::remove(f / "day-001.json");
         fs::create_symlink(dir / "outside.json", f / "day-001.json");
       },
       2, 0, 0, {"day-001.json: a link or special file, not a regular file"}},
      {"swap, a page past its cap", swapped,
       [&](const fs::path& f) { fs::resize_file(f / "listing-001.json", (std::uintmax_t{16} << 20) + 1); }, 2, 0, 0,
       {"listing-001.json: larger than 16777216 bytes"}},
      {"swap, a status that is no whole number", swapped,
       [&](const fs::path& f) { editText(f / "responses.json", "\"status\":200", "\"status\":200.5"); }, 2, 0, 0,
       {"is not an HTTP status"}},
      {"swap, a record served with 500", swapped,
       [&](const fs::path& f) { editIndex(f, [](std::vector<savedResponse>& x) { x.back().Status = 500; }); }, 2, 0, 0,
       {"day-001.json: HTTP 500 is not a day record the node keeps"}},
      {"swap, a time before 1970", swapped,
       [&](const fs::path& f) { editIndex(f, [](std::vector<savedResponse>& x) { x[0].Arrived = "1969-12-31T23:59:59Z"; }); },
       2, 0, 0, {"is not a time from 1970 to 9999"}},
      {"swap, a chain value that is not hex", swapped,
       [&](const fs::path& f) { editWitnessed(f, [](witnessedRecord& w) { w.ChainBefore.at(0).second = "ABC"; }); },
       2, 0, 0,
       {"not 64 lowercase hex digits"}},
      {"paged as saved", paged, [](const fs::path&) {}, 3, 0, 2,
       {nodeLine + "锚点消失: c1000\n", nodeLine + "锚点被改: d1001\n  anchor changed: d1001\n  见证 / witnessed:  " +
                                            kOtherChain + "\n  平台现在列出 / the platform now lists: " + listedOf1001 + "\n"}},
      // A listing cut short says nothing of vanished or changed days.
      {"paged, last page dropped", paged, [&](const fs::path& f) { dropKind(f, "listing", 1); }, 3, 0, 0,
       {"\n? 无法判断:保存的目录不完整(最后一页有 400 个或更多锚点,其后的页没有保存)",
        "  本节点的记录称 / this node's record says: 锚点消失: c1000 / anchor vanished: c1000\n"}},
      {"paged, no listing and no record", paged,
       [&](const fs::path& f) {
         dropKind(f, "listing", 0);
         dropKind(f, "day", 0);
       },
       3, 0, 0, {"(没有保存的目录页)"}},
      {"conflict as saved", conflicted, [](const fs::path&) {}, 1, 2, 0,
       {platformLine + "锚点冲突: 2024-05-01\n  anchor conflict: 2024-05-01\n"}},
  };
  auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  for (const forgery& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path f = dir / "forged";
    fs::remove_all(f);
    fs::copy(c.from, f, fs::copy_options::recursive);
    c.forge(f);
    runResult v = verify({f.string()});
    EXPECT_EQ(v.status, c.status) << v.out;
    EXPECT_EQ(count(v.out, platformLine), c.platformClaims) << v.out;
    EXPECT_EQ(count(v.out, nodeLine), c.nodeClaims) << v.out;
    for (const std::string& part : c.shown) EXPECT_NE(v.out.find(part), std::string::npos) << part << "\n" << v.out;
    EXPECT_EQ(v.out.find('\x1b'), std::string::npos) << v.out;
  }
}

// A record too large for the memory at hand makes the folder unusable (exit
// 2), never an abort.
TEST_F(EvidenceE2E, MemoryThatRunsOutMakesTheFolderUnusable) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
  if (e2e::underWine()) GTEST_SKIP() << "the limit is set by a POSIX shell";
  fs::path f = dir / "big";
  fs::create_directories(f);
  std::string zeros(8000000, ',');
  for (std::size_t i = 0; i < zeros.size(); i += 2) zeros[i] = '0';
  zeros.pop_back();
  writeFile(f / "day-001.json", R"({"payload":{"merchant_rows":[)" + zeros + R"(]},"payload_hash":"x"})");
  std::vector<anchor> one = {{"d1", "x", kOtherChain}};
  writeFile(f / "listing-001.json", anchorsJSON(one));
  writeFile(f / "responses.json",
            encodeResponses({{"listing-001.json", "listing", "", "u/ledger/anchors?after=", 200, "", "2024-05-05T10:00:00Z", {}, {}},
                             {"day-001.json", "day", "d1", "u/ledger/days/d1", 200, "", "2024-05-05T10:00:00Z", {}, {}}}));
  writeFile(f / "witnessed.json", encodeWitnessed({"go-0.2.1", 0, {}, {}, {}, {}}));
  runResult v = e2e::runNode("/bin/sh", dir, {"-c", "ulimit -v 60000 && exec \"$0\" \"$1\"", verifyBinary().string(), f.string()},
                             {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(v.status, 2) << v.out;
  EXPECT_TRUE(v.out.starts_with("无法使用 / unusable: ")) << v.out;
}

// The ways in for a newcomer: help, version, a zip, a folder of folders, one record.
TEST_F(EvidenceE2E, NewcomerPaths) {
  runResult v = verify({"--help"});
  EXPECT_EQ(v.status, 0);
  EXPECT_NE(v.out.find("  3  只有本节点自己的记录称有问题"), std::string::npos) << v.out;
  v = verify({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "witness-verify go-0.2.1\n本程序文件 / this program's file: " +
                       verifyBinary().string() + "\nSHA-256: " +
                       sha256Hex(readFileBytes(verifyBinary())) + "\n");
  writeFile(dir / "evidence", std::string("PK\x03\x04", 4) + "zipped");
  v = verify({(dir / "evidence").string()});
  EXPECT_EQ(v.status, 2);
  EXPECT_NE(v.out.find("请先解压 / unzip it first"), std::string::npos) << v.out;
  EXPECT_EQ(verify({(dir / "missing").string()}).status, 2);

  remember("2024-04-30", kOtherChain);
  EXPECT_EQ(runOnce().status, 1);
  v = verify({(dir / "witness-evidence").string()});
  EXPECT_EQ(v.status, 2);
  EXPECT_NE(v.out.find("this folder holds 1 evidence folder(s); check each one:\n  witness-verify " +
                       savedFolders(dir).at(0).string() + "\n"),
            std::string::npos)
      << v.out;

  // A file of the folder, finding.txt among them, checks the whole folder;
  // finding.txt alone asks for the folder.
  const fs::path saved = savedFolders(dir).at(0);
  runResult whole = verify({saved.string()});
  for (const char* file : {"finding.txt", "day-001.json", "responses.json"}) {
    if (!fs::exists(saved / file)) continue;
    v = verify({(saved / file).string()});
    EXPECT_EQ(v.status, whole.status) << file;
    EXPECT_EQ(v.out, "witness-verify 核对的是整个证据文件夹,以下核对这个文件所在的文件夹 / "
                     "witness-verify checks a whole evidence folder; checking the folder that "
                     "holds this file:\n  " + saved.string() + "\n\n" + whole.out)
        << file;
  }
  fs::create_directory(dir / "alone");
  fs::copy_file(saved / "finding.txt", dir / "alone" / "finding.txt");
  v = verify({(dir / "alone" / "finding.txt").string()});
  EXPECT_EQ(v.status, 2);
  EXPECT_NE(v.out.find("give witness-verify the whole evidence folder"), std::string::npos) << v.out;
  // finding.txt names each problem in both languages, and where witness-verify comes from.
  const std::string finding = readFileBytes(saved / "finding.txt");
  for (const char* part : {"\n发现的问题 (1):\n锚点消失: 2024-04-30\n",
                           "\nProblems found (1):\nanchor vanished: 2024-04-30\n",
                           "Windows 版 zip 里 witness.exe 旁边的 witness-verify.exe",
                           "witness-verify.exe beside witness.exe in the\nWindows zip"})
    EXPECT_NE(finding.find(part), std::string::npos) << part << "\n" << finding;

  // One record on its own, from the chain value before it.
  writeFile(dir / "day.json", ledger.bodies["2024-05-02"]);
  v = verify({(dir / "day.json").string(), "--previous", ledger.anchors[0].ChainHash});
  EXPECT_EQ(v.status, 0) << v.out;
  EXPECT_NE(v.out.find("  复算链值 / chain value:    " + ledger.anchors[1].ChainHash + "\n"), std::string::npos);
  writeFile(dir / "day.json", replaceAll(ledger.bodies["2024-05-02"], "\"net\":94", "\"net\":93"));
  v = verify({(dir / "day.json").string(), "--previous", ledger.anchors[0].ChainHash});
  EXPECT_EQ(v.status, 1) << v.out;
  EXPECT_EQ(verify({(dir / "day.json").string(), "--previous", "x"}).status, 2);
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
  EXPECT_NE(r.out.find("拉取账本失败: 2024-05-02: 平台的服务器出错(HTTP 503): "), std::string::npos) << r.out;
  EXPECT_EQ(savedFolders(dir).size(), 1u);
  EXPECT_NE(r.out.find("\x1b[2m  证据(今天已保存): " + first + "\x1b[0m\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("证据已保存"), std::string::npos);
  // Nothing new to tell: the command does not run again today.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(fs::exists(dir / "alarm.txt"));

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
// A record counts by what it takes in the folder: one padded with what
// compresses to nothing (spaces, here 3 MiB of them) fits, saved as its gzip
// file; one that does not compress is left out, and the evidence line says
// the folder is partial.
TEST_F(EvidenceE2E, AFolderKeepsWhatFitsAndNamesWhatItLeftOut) {
  auto paddedWith = [](std::string pad) {
    return std::string(R"({"merchant_rows":[{"o":"A3","food":100,"commission":6,"net":90}],"pad":")") +
           pad + "\"}";
  };
  std::string noise(3 << 20, 'x');
  std::uint64_t seed = 20240505;
  const char* kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (char& c : noise) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    c = kLetters[(seed >> 33) % 62];
  }
  std::string padded = paddedWith(noise);
  ledger = makeLedger({{"2024-05-01", kClean},
                       {"2024-05-02", kBadRow},
                       {"2024-05-03", padded},
                       {"2024-05-04", paddedWith(std::string(3 << 20, ' '))}});
  fs::path root = dir / "witness-evidence";
  fs::create_directories(root / "20000101-000000");
  writeFile(root / "20000101-000000" / "x", "");
  fs::resize_file(root / "20000101-000000" / "x", (std::uintmax_t{1} << 30) - (2 << 20));
  runResult r = runOnce();
  EXPECT_EQ(r.status, 1);
  std::vector<fs::path> folders = savedFolders(dir);
  ASSERT_EQ(folders.size(), 2u) << r.out;
  const fs::path& f = folders[1];
  EXPECT_NE(r.out.find("\x1b[2m  证据已保存(部分记录未保存,见 finding.txt): " + e2e::shownPath(f) +
                       "\x1b[0m\n"),
            std::string::npos)
      << r.out;
  auto index = decodeResponses(readFileBytes(f / "responses.json"));
  ASSERT_TRUE(index.has_value()) << index.error();
  ASSERT_EQ(index->size(), 3u);
  EXPECT_EQ((*index)[1].Day, "2024-05-02");
  EXPECT_EQ(readFileBytes(f / (*index)[1].File), ledger.bodies["2024-05-02"]);
  EXPECT_EQ((*index)[2].Day, "2024-05-04");
  EXPECT_EQ((*index)[2].File, "day-002.json.gz");
  EXPECT_LT(fs::file_size(f / "day-002.json.gz"), std::uintmax_t{64} << 10);
  EXPECT_EQ(gunzipBytes(readFileBytes(f / "day-002.json.gz"), std::size_t{8} << 20).value_or("?"),
            ledger.bodies["2024-05-04"]);
  std::string body = ledger.bodies["2024-05-03"];
  std::string finding = readFileBytes(f / "finding.txt");
  EXPECT_NE(finding.find("\n  2024-05-03 · " + std::to_string(body.size()) +
                         " 字节 bytes · SHA-256 " + sha256Hex(body) + " · " + platform.url() +
                         "/ledger/days/2024-05-03 · 超出 1 GiB 上限 / past the 1 GiB limit\n"),
            std::string::npos)
      << finding;
  runResult v = verify({f.string()});
  EXPECT_EQ(v.status, 1) << v.out;
  EXPECT_NE(v.out.find("✗ 平台自己的字节显示 / the platform's own bytes show: 2024-05-02: 商家行 A2: 净额恒等式不成立\n"),
            std::string::npos)
      << v.out;
  EXPECT_NE(v.out.find("✗ 平台自己的字节显示 / the platform's own bytes show: 2024-05-04: 商家行 A3: 净额恒等式不成立\n"),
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
  ledger = makeLedger(days);  // its first anchor page is larger than 64 KiB
  // SIGXFSZ stays at its default: the node itself must take EFBIG instead.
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
  // The short reason goes to the alarm and the heartbeat; the library's
  // words, with the URL and its password masked, to the log and the evidence.
  if (!e2e::underWine()) {
    const std::string shown = "拉取账本失败: 2024-05-02: 连接中途断开,平台的回答没有收全";
    EXPECT_NE(alarm.find(shown), std::string::npos) << alarm;
    EXPECT_NE(heartbeats.find(shown), std::string::npos) << heartbeats;
    const std::string cause = "GET http://user:***@127.0.0.1:" + std::to_string(platform.port()) +
                              "/ledger/days/2024-05-02: ";
    for (const fs::path& file : {savedFolders(dir)[0] / "witnessed.json",
                                 savedFolders(dir)[0] / "finding.txt", dir / "witness-log.txt"})
      EXPECT_NE(readFileBytes(file).find(cause), std::string::npos) << file;
  }

  // A status names the URL, its password masked, wherever it goes.
  fs::remove(dir / "witness-state.json");
  ledger.overrides["/ledger/anchors?after="] = fakeReply{.status = 503};
  r = runOnce();
  EXPECT_EQ(r.status, 1);
  const std::string masked = "http://user:***@127.0.0.1:" + std::to_string(platform.port());
  EXPECT_NE(r.out.find("连接失败: 平台的服务器出错(HTTP 503): " + masked + "/ledger/anchors?after="),
            std::string::npos)
      << r.out;
  for (const std::string& t : {r.out, readFileBytes(dir / "witness-log.txt")})
    EXPECT_EQ(t.find("s3cret"), std::string::npos) << t;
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
      // A record this large is saved as its gzip file.
      EXPECT_EQ(gunzipBytes(readFileBytes(f / "day-001.json.gz"), std::size_t{64} << 20).value_or("?"),
                ledger.bodies["2024-05-01"]);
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
  // The message is the console's text: the platform's backslash shows doubled.
  const std::string shownId = replaceAll(id, "\\", "\\\\");
  std::string want = "ledger|2024-05-01: 商家行 " + shownId + ": 净额恒等式不成立|" + e2e::shownPath(folders[0]);
  if (e2e::underWine()) {
    // cmd writes the file in its own code page: compare the ASCII parts.
    EXPECT_TRUE(got.starts_with("ledger|2024-05-01: ")) << got;
    EXPECT_NE(got.find(" " + shownId + ": "), std::string::npos) << got;
  } else {
    EXPECT_EQ(got, want);
  }
  for (const char* p : {"pwned1", "pwned2", "pwned3", "pwned4"}) EXPECT_FALSE(fs::exists(dir / p)) << p;

  // The same finding is told once a day: the next round shows the block
  // again, and runs no command.
  fs::remove(dir / "alarm.txt");
  EXPECT_EQ(runOnce().status, 1);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(fs::exists(dir / "alarm.txt"));

  // Once the finding no longer shows, one clean round says so, and the
  // command hears it once.
  fs::remove(dir / "witness-state.json");
  fs::remove(dir / "witness-findings.json");
  ledger = makeLedger({{"2024-05-01", kClean}});
  runResult r = runOnce();
  EXPECT_EQ(r.status, 0);
  const std::string gone = "此前发现的问题已不再出现: 2024-05-01: 商家行 " + shownId +
                           ": 净额恒等式不成立(证据文件夹仍保留在 " +
                           e2e::shownPath(dir / "witness-evidence") + ")";
  EXPECT_NE(r.out.find("\x1b[32m  " + gone + "\x1b[0m\n"), std::string::npos)
      << r.out;
  got = waitFor(dir / "alarm.txt");
  EXPECT_TRUE(got.starts_with("recovered|")) << got;
  if (!e2e::underWine()) {
    EXPECT_EQ(got, "recovered|" + gone + "|");
  }
  fs::remove(dir / "alarm.txt");
  EXPECT_EQ(runOnce().status, 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(fs::exists(dir / "alarm.txt"));

  // An outage runs the command once it has lasted three cycles (counted
  // across --once runs), once, and once more when a cycle completes clean.
  fs::remove(dir / "alarm.txt");
  fs::remove(dir / "witness-state.json");
  fs::remove(dir / "witness-findings.json");
  ledger.overrides["/ledger/anchors?after="] = fakeReply{.status = 500};
  for (int run = 1; run <= 4; ++run) {
    EXPECT_EQ(runOnce().status, 1);
    if (run == 3) {
      got = waitFor(dir / "alarm.txt");
      if (e2e::underWine()) {
        EXPECT_TRUE(got.starts_with("connection|")) << got;
        EXPECT_NE(got.find("(HTTP 500): "), std::string::npos) << got;
      } else {
        EXPECT_EQ(got, "connection|连接失败: 平台的服务器出错(HTTP 500): " + platform.url() +
                           "/ledger/anchors?after=|");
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
  if (!e2e::underWine()) {
    EXPECT_EQ(got, "recovered|本轮核验 1 天 ✓ 账本可信(累计见证 1 天)|");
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

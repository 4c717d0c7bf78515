// The witness archive end to end: ledger-sim serves a ledger, the node
// witnesses it, and ledger-sim then rewrites a day consistently (a rider's pay
// cut, or a merchant row's net raised) and republishes every later chain
// value; the node holds the rewritten day against its archived record. And the
// archive survives the node being killed at any moment.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "tests/node_fixture.h"
#include "witness/core/evidence/archived_index.h"
#include "witness/core/evidence/evidence_format.h"
#include "witness/core/state/state_codec.h"
#include "witness/node/archive.h"
#include "witness/node/archive_spool.h"
#include "witness/node/config.h"
#include "witness/node/day_fetcher.h"
#include "witness/node/day_scan.h"

namespace witness {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A ledger-sim process on a free loopback port; stopped when it goes.
struct simProcess {
  e2e::nodeProcess p;
  std::string url;
  simProcess(const fs::path& dir, std::vector<std::string> args) {
    const fs::path portFile = dir / "sim-port";
    fs::remove(portFile);
    args.insert(args.end(), {"--port-file", portFile.string()});
    p = e2e::spawnNode(fs::path(LEDGER_SIM_BINARY), dir, args, {"PATH=/usr/bin:/bin"},
                       /*captureStdout=*/false);
    for (int i = 0; i < 3000 && url.empty(); ++i) {
      std::error_code ec;
      if (fs::exists(portFile, ec) && fs::file_size(portFile, ec) > 0) {
        std::string port = readFileBytes(portFile);
        while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();
        url = "http://127.0.0.1:" + port;
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
    EXPECT_FALSE(url.empty()) << "ledger-sim did not start";
  }
  ~simProcess() {
    ::kill(p.pid, SIGKILL);
    int ws = 0;
    ::waitpid(p.pid, &ws, 0);
  }
};

struct ArchiveE2E : e2e::nodeFixture {
  fs::path archiveDir() { return dir / kArchiveDirName; }

  std::vector<archivedRecord> archived() {
    return findArchived(archiveDir().string(), [](const archivedMeta&) { return true; });
  }

  // Every archived record reads back as the bytes served for its day, and
  // every day the state file names as witnessed has its record, with the
  // chain value the state holds.
  void expectWholeArchive(int run) {
    std::map<std::string, std::string> records;
    for (const archivedRecord& r : archived()) {
      auto body = readArchived(r);
      ASSERT_TRUE(body.has_value()) << "run " << run << ": " << r.Meta.Day;
      EXPECT_EQ(*body, ledger.bodies.at(r.Meta.Day)) << "run " << run;
      records[r.Meta.Day] = r.Meta.Chain;
    }
    state st;
    decodeStateInto(readFileBytes(dir / kStateFileName), st);
    for (const auto& [day, chain] : st.Seen)
      ASSERT_EQ(records[std::string(day)], chain)
          << "run " << run << ": " << day << " not archived";
  }

  e2e::runResult onceAgainst(const std::string& url) {
    return e2e::runNode(exe, dir, {"--once"},
                        {"VARNEL_API=" + url, "TZ=UTC", "PATH=/usr/bin:/bin"});
  }

  fs::path onlyEvidenceFolder() {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir / "witness-evidence"))
      if (e.is_directory() && !e.path().filename().string().starts_with("."))
        found.push_back(e.path());
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? fs::path() : found[0];
  }
};

TEST_F(ArchiveE2E, ARechainedOrRowTamperedDayIsComparedRowByRowWithWhatWasWitnessed) {
  struct Case {
    const char* tamper;
    const char* rowLine;  // the alarm's line for the changed row (ids as the row rules show them)
  } cases[] = {
      {"--tamper-rechain", R"(骑手行 \S+: 配送费 ¥\d+\.\d\d → ¥\d+\.\d\d)"},
      {"--tamper-row", R"(商家行 \S+: 净额 ¥\d+\.\d\d → ¥\d+\.\d\d)"},
  };
  const std::vector<std::string> ledgerArgs = {"--days", "8", "--rows", "3", "--seed", "11"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tamper);
    fs::remove_all(dir / "witness-evidence");
    fs::remove_all(archiveDir());
    fs::remove(dir / kStateFileName);
    fs::remove(dir / kFindingsFileName);
    {
      simProcess sim(dir, ledgerArgs);
      ASSERT_EQ(onceAgainst(sim.url).status, 0);
    }
    std::vector<archivedRecord> kept = archived();
    ASSERT_EQ(kept.size(), 8u);
    for (const archivedRecord& r : kept) ASSERT_TRUE(readArchived(r).has_value()) << r.Meta.Day;
    if (c.tamper == cases[0].tamper) {
      // --export-archive writes a record exactly as it was served.
      fs::create_directories(dir / "out");
      e2e::runResult x = e2e::runNode(exe, dir, {"--export-archive", "2024-05-02", "out"}, env);
      EXPECT_EQ(x.status, 0) << x.out;
      EXPECT_EQ(readFileBytes(dir / "out" / "2024-05-02.json"), *readArchived(kept[1]));
      // ledger-sim saves each day as the bytes it serves.
      std::vector<std::string> save = ledgerArgs;
      save.insert(save.end(), {"--save", (dir / "saved").string(), "--no-serve"});
      e2e::nodeProcess p = e2e::spawnNode(fs::path(LEDGER_SIM_BINARY), dir, save, {}, false);
      int ws = 0;
      ::waitpid(p.pid, &ws, 0);
      EXPECT_EQ(readFileBytes(dir / "out" / "2024-05-02.json"),
                readFileBytes(dir / "saved" / "days" / "2024-05-02.json"));
      EXPECT_EQ(e2e::runNode(exe, dir, {"--export-archive", "2023-01-01", "out"}, env).status, 1);
      EXPECT_EQ(e2e::runNode(exe, dir, {"--export-archive", "../x", "out"}, env).status, 2);
      // A Windows device name is no file name, with or without an extension.
      for (const char* device : {"CON", "nul", "COM1", "lpt9"}) {
        e2e::runResult d = e2e::runNode(exe, dir, {"--export-archive", device, "out"}, env);
        EXPECT_EQ(d.status, 2) << device;
        EXPECT_EQ(d.out, std::string("日期不能用作文件名 / the day cannot be a file name: ") + device + "\n");
      }
      // Each refusal says in Chinese what went wrong.
      x = e2e::runNode(exe, dir, {"--export-archive", "2024-05-02", "missing"}, env);
      EXPECT_EQ(x.status, 2);
      EXPECT_EQ(x.out, "文件夹不存在,请先创建它 / the folder does not exist: missing\n");
    }

    std::vector<std::string> args = ledgerArgs;
    args.insert(args.end(), {c.tamper, "2024-05-04"});
    simProcess sim(dir, args);
    e2e::runResult r = onceAgainst(sim.url);
    EXPECT_EQ(r.status, 1);
    const std::string red = "\x1b[1m\x1b[31m  ";
    EXPECT_NE(r.out.find(red + "2024-05-04 的内容与见证存档不同,详见证据文件夹 changes.txt:"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex(std::string("\x1b\\[1m\x1b\\[31m  ") + c.rowLine + "\x1b\\[0m\n")))
        << r.out;
    EXPECT_NE(r.out.find(red + "另有 4 天的内容与见证存档一致,只是链值随之改变"), std::string::npos)
        << r.out;
    // Nothing new is archived: the rewritten days were witnessed before.
    EXPECT_EQ(archived().size(), 8u);

    fs::path folder = onlyEvidenceFolder();
    for (const char* f : {"archived.json", "archived-001.json", "changes.txt", "responses.json",
                          "witnessed.json", "finding.txt"})
      EXPECT_TRUE(fs::exists(folder / f)) << f;
    // The current record is the day record the walk kept: saved once, named twice.
    auto index = decodeArchivedIndex(readFileBytes(folder / "archived.json"));
    ASSERT_TRUE(index.has_value()) << index.error();
    ASSERT_EQ(index->size(), 1u);
    auto responses = decodeResponses(readFileBytes(folder / "responses.json"));
    ASSERT_TRUE(responses.has_value());
    auto day = std::find_if(responses->begin(), responses->end(),
                            [](const savedResponse& x) { return x.Day == "2024-05-04"; });
    ASSERT_NE(day, responses->end());
    EXPECT_EQ((*index)[0].Current, day->File);
    EXPECT_FALSE(fs::exists(folder / "current-001.json"));
    auto it = std::find_if(kept.begin(), kept.end(),
                           [](const archivedRecord& k) { return k.Meta.Day == "2024-05-04"; });
    ASSERT_NE(it, kept.end());
    EXPECT_EQ(readFileBytes(folder / "archived-001.json"), *readArchived(*it));
    std::string changes = readFileBytes(folder / "changes.txt");
    EXPECT_TRUE(std::regex_search(changes, std::regex(std::string("\n  ") + c.rowLine + "\n")))
        << changes;
    EXPECT_NE(changes.find("Rows changed:\n"), std::string::npos) << changes;
    EXPECT_NE(changes.find("  2024-05-08\n"), std::string::npos) << changes;

    // witness-verify holds the archived record against the listing and shows the rows.
    e2e::runResult v = e2e::runNode(fs::path(WITNESS_VERIFY_BINARY), dir, {folder.string()},
                                    {"PATH=/usr/bin:/bin"});
    EXPECT_NE(v.out.find("2024-05-04"), std::string::npos) << v.out;
    EXPECT_TRUE(std::regex_search(v.out, std::regex(c.rowLine))) << v.out;
    EXPECT_NE(v.out.find("存档记录 / archived record 2024-05-04"), std::string::npos) << v.out;
  }
}

// A rechain early in a long ledger: the walk takes the unchanged day over and
// fetches the rewritten one, whose problems end it at once; that record
// serves the comparison too, and the days after it, whose listed payload
// digests are the archived ones, are not fetched.
TEST_F(ArchiveE2E, TheDayWhosePayloadChangedIsFoundFromTheListingAndFetchedOnce) {
  std::vector<std::pair<std::string, std::string>> days;
  for (int k = 1; k <= 25; ++k) {
    char day[16];
    std::snprintf(day, sizeof day, "day-%02d", k);
    days.emplace_back(day,
                      R"({"rider_rows":[{"o":"R-)" + std::to_string(k) +
                          R"(","kind":"earning","amount":4500}],"totals":{"rider_amount":4500}})");
  }
  ledger = makeLedger(days);
  ASSERT_EQ(runOnce().status, 0);
  days[1].second =
      R"({"rider_rows":[{"o":"R-2","kind":"earning","amount":4400}],"totals":{"rider_amount":4400}})";
  ledger = makeLedger(days);
  startPlatform();
  e2e::runResult r = runOnce();
  EXPECT_EQ(r.status, 1);
  const std::string red = "\x1b[1m\x1b[31m  ";
  for (const std::string line :
       {"day-02 的内容与见证存档不同,详见证据文件夹 changes.txt:",
        "骑手行 R-2: 配送费 ¥45.00 → ¥44.00", "另有 23 天的内容与见证存档一致,只是链值随之改变"})
    EXPECT_NE(r.out.find(red + line + "\x1b[0m\n"), std::string::npos) << line << "\n" << r.out;
  std::map<std::string, int> gets;
  for (const fakeRequest& q : platform.requests())
    if (q.target.starts_with("/ledger/days/")) ++gets[q.target.substr(13)];
  // The walk fetched day-02 and a few days ahead of it, then ended; the
  // comparison asked for nothing more.
  EXPECT_EQ(gets["day-02"], 1);
  EXPECT_EQ(gets["day-01"], 0);
  int others = 0;
  for (const auto& [day, n] : gets) others += day == "day-02" ? 0 : n;
  EXPECT_LE(others, static_cast<int>(kDaysInFlight)) << "the days fetched ahead of the walk";
}

// Kills at random moments of runs that witness new days: every record on
// disk reads back whole, and every day the saved state names as witnessed has
// its record, with the same chain value.
TEST_F(ArchiveE2E, KillsAtRandomMomentsLeaveEveryWrittenRecordWhole) {
  std::vector<std::pair<std::string, std::string>> days;
  auto grow = [&](int n) {
    for (int i = 0; i < n; ++i) {
      int k = static_cast<int>(days.size()) + 1;
      char day[16];
      std::snprintf(day, sizeof day, "day-%04d", k);
      std::string rows;
      for (int j = 0; j < 40; ++j)
        rows += (j ? "," : "") + std::string(R"({"o":"R-)") + std::to_string(k * 100 + j) +
                R"(","kind":"earning","amount":)" + std::to_string(300 + j) + "}";
      days.emplace_back(day, R"({"rider_rows":[)" + rows + "]}");
    }
    testLedger next = makeLedger(days);
    std::lock_guard lock(mu);
    ledger = std::move(next);
  };
  auto runToEnd = [&] {
    e2e::nodeProcess p = e2e::spawnNode(exe, dir, {"--once"}, env, false);
    int ws = 0;
    ::waitpid(p.pid, &ws, 0);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  };
  grow(10);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(runToEnd(), 0);
  auto took =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);

  std::mt19937 rng(20240510);
  // Kills come up to a little after the time a run took; a run that ended
  // before its kill (the machine was busy when that time was taken) moves
  // the latest moment earlier, and runs go on until enough were killed.
  long latest = took.count() * 13 / 10;
  int killed = 0;
  for (int run = 0; run < 60 || (killed <= 10 && run < 300); ++run) {
    grow(1 + static_cast<int>(rng() % 4));
    e2e::nodeProcess p = e2e::spawnNode(exe, dir, {"--once"}, env, false);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<long>(0, latest)(rng)));
    ::kill(p.pid, SIGKILL);
    int ws = 0;
    ::waitpid(p.pid, &ws, 0);
    if (WIFEXITED(ws)) {
      latest = std::max<long>(latest * 4 / 5, 1000);
    } else {
      ++killed;
    }

    expectWholeArchive(run);
    if (HasFatalFailure()) return;
  }
  ASSERT_EQ(runToEnd(), 0);
  // A day whose run was killed before the state was saved is witnessed once
  // more by a later run, and archived only when the killed run's record was
  // not whole: each (day, chain value) is held once. Starts afresh add
  // nothing either.
  auto expectEachOnce = [&](const char* when) {
    std::map<std::pair<std::string, std::string>, int> copies;
    for (const archivedRecord& r : archived()) ++copies[{r.Meta.Day, r.Meta.Chain}];
    EXPECT_EQ(copies.size(), days.size()) << when;
    for (const auto& [key, n] : copies) EXPECT_EQ(n, 1) << when << ": " << key.first;
  };
  expectEachOnce("after the kills");
  EXPECT_GT(killed, 10);
  for (int fresh = 0; fresh < 3; ++fresh) {
    fs::remove(dir / kStateFileName);
    ASSERT_EQ(runToEnd(), 0);
  }
  expectEachOnce("after starts afresh");
  std::set<std::string> distinct;

  // A node left running compresses in its pause what the --once runs kept as
  // received; killed at any moment of its round or its pause, it leaves every
  // record whole.
  auto forms = [&] {
    std::string f;
    for (const archivedRecord& r : archived()) {
      std::ifstream in(r.Segment, std::ios::binary);
      in.seekg(static_cast<std::streamoff>(r.Offset));
      char magic[4] = {};
      in.read(magic, 4);
      f += magic[3];
    }
    return f;
  };
  ASSERT_EQ(forms().find('1'), std::string::npos) << "--once runs never compress";
  std::uniform_int_distribution<long> longer(0, took.count() * 3);
  for (int run = 0; run < 12; ++run) {
    grow(1);
    e2e::nodeProcess p = e2e::spawnNode(exe, dir, {}, env, false);
    std::this_thread::sleep_for(std::chrono::microseconds(longer(rng)));
    ::kill(p.pid, SIGKILL);
    ::waitpid(p.pid, nullptr, 0);
    expectWholeArchive(run);
    if (HasFatalFailure()) return;
  }
  // Left running: every day is witnessed, then every record compressed.
  e2e::nodeProcess p = e2e::spawnNode(exe, dir, {}, env, false);
  auto settled = [&] {
    distinct.clear();
    for (const archivedRecord& r : archived()) distinct.insert(r.Meta.Day);
    std::string f = forms();
    return distinct.size() == days.size() && f == std::string(f.size(), '1');
  };
  for (int i = 0; i < 600 && !settled(); ++i) std::this_thread::sleep_for(50ms);
  ::kill(p.pid, SIGKILL);
  ::waitpid(p.pid, nullptr, 0);
  EXPECT_TRUE(settled()) << forms();
  for (const archivedRecord& r : archived())
    ASSERT_EQ(readArchived(r).value(), ledger.bodies.at(r.Meta.Day));
}

// A large day is written into the archive while it arrives. Killed at random
// moments of runs that fetch it (the state removed before each, so that each
// fetches it again), the node never leaves a damaged record, every day the
// state names has its record, and the file of a record it was writing when
// killed goes in a later run; one run to the end keeps the day and no such
// file.
TEST_F(ArchiveE2E, KillsWhileALargeDayArrivesLeaveNoDamagedRecordAndNoFileBehind) {
  std::string rows;
  for (int j = 0; j < 40; ++j)
    rows += (j ? "," : "") + std::string(R"({"o":"R-)") + std::to_string(j) +
            R"(","kind":"earning","amount":)" + std::to_string(300 + j) + "}";
  ledger = makeLedger({{"day-1", R"({"rider_rows":[)" + rows + "]}"},
                       {"day-2", R"({"rider_rows":[)" + rows + R"(],"pad":")" +
                                     std::string(kScanBehindBytes + 4096, 'x') + "\"}"},
                       {"day-3", "{}"}});
  auto runToEnd = [&] {
    e2e::nodeProcess p = e2e::spawnNode(exe, dir, {"--once"}, env, false);
    int ws = 0;
    ::waitpid(p.pid, &ws, 0);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  };
  // The files of records being written, by the id of the process writing them.
  auto writing = [&] {
    std::vector<std::string> owners;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(archiveDir(), ec)) {
      const std::string name = e.path().filename().string();
      const std::string prefix = std::string(kSpoolBaseName) + ".tmp-";
      if (name.starts_with(prefix))
        owners.push_back(name.substr(prefix.size(), name.rfind('-') - prefix.size()));
    }
    return owners;
  };
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(runToEnd(), 0);
  auto took =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  ASSERT_EQ(archived().size(), 3u);

  std::mt19937 rng(20240511);
  std::uniform_int_distribution<long> delay(0, took.count() * 13 / 10);
  int midTransfer = 0;
  for (int run = 0; run < 12; ++run) {
    // Only the records of this run are looked at: each run may keep the large day again.
    fs::remove(dir / kStateFileName);
    for (const archivedRecord& r : archived()) fs::remove(r.Segment);
    e2e::nodeProcess p = e2e::spawnNode(exe, dir, {"--once"}, env, false);
    const long wait = delay(rng);
    if (run % 2 == 1) {
      // Every other run is killed once its file of the large day is there, a
      // little later: somewhere in the transfer, or just after it.
      const auto until = std::chrono::steady_clock::now() + 2 * took;
      auto mine = [&] {
        for (const std::string& o : writing())
          if (o == std::to_string(p.pid)) return true;
        return false;
      };
      while (!mine() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(200us);
      std::this_thread::sleep_for(std::chrono::microseconds(wait / 4));
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(wait));
    }
    ::kill(p.pid, SIGKILL);
    ::waitpid(p.pid, nullptr, 0);

    // A run that kept a record had removed the files of the runs killed before it.
    const std::vector<std::string> owners = writing();
    const bool kept = !archived().empty();
    std::size_t own = 0;
    for (const std::string& o : owners) {
      own += o == std::to_string(p.pid);
      if (kept) {
        EXPECT_EQ(o, std::to_string(p.pid)) << "run " << run;
      }
    }
    EXPECT_LE(own, 1u);
    midTransfer += own;
    expectWholeArchive(run);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(midTransfer, 0) << "no kill came while the large day arrived";
  fs::remove(dir / kStateFileName);
  ASSERT_EQ(runToEnd(), 0);
  EXPECT_TRUE(writing().empty());
  std::set<std::string> distinct;
  for (const archivedRecord& r : archived()) {
    ASSERT_EQ(readArchived(r).value(), ledger.bodies.at(r.Meta.Day));
    distinct.insert(r.Meta.Day);
  }
  EXPECT_EQ(distinct, (std::set<std::string>{"day-1", "day-2", "day-3"}));
}

}  // namespace
}  // namespace witness

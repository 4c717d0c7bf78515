// End-to-end: the node on a disk that fills up. Under a file-size limit
// (SIGXFSZ at its default) each write that would pass it fails instead of
// ending the node, and the archive goes on in new segments; on a full disk
// (a small tmpfs in a mount namespace of its own) the archive leaves the room
// the state needs, says once what it could not write, owes those records and
// keeps them in later runs once there is room; the node ID never changes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>

#include "tests/node_fixture.h"
#include "witness/core/archive/archive_catalog.h"
#include "witness/core/state/state_codec.h"
#include "witness/node/archive.h"
#include "witness/node/config.h"

namespace witness {
namespace {

namespace fs = std::filesystem;

std::vector<std::pair<std::string, std::string>> daysOf(int n, int rows) {
  std::vector<std::pair<std::string, std::string>> days;
  for (int k = 1; k <= n; ++k) {
    char day[16];
    std::snprintf(day, sizeof day, "day-%04d", k);
    std::string p = R"({"rider_rows":[)";
    for (int i = 0; i < rows; ++i)
      p += (i ? "," : "") + std::string(R"({"o":"R-)") + std::to_string(k * 100000 + i) +
           R"(","kind":"earning","amount":)" + std::to_string(300 + i % 97) + "}";
    days.emplace_back(day, p + "]}");
  }
  return days;
}

struct FullDiskE2E : e2e::nodeFixture {
  // Each day the state in `folder` names, archived once with its chain value.
  void expectEachSavedDayArchivedOnce(const fs::path& folder) {
    state st;
    decodeStateInto(readFileBytes(folder / kStateFileName), st);
    std::map<std::pair<std::string, std::string>, int> copies;
    for (const archivedRecord& r :
         findArchived((folder / kArchiveDirName).string(), [](const archivedMeta&) { return true; })) {
      ++copies[{r.Meta.Day, r.Meta.Chain}];
      EXPECT_EQ(readArchived(r).value_or(""), ledger.bodies.at(r.Meta.Day)) << r.Meta.Day;
    }
    EXPECT_EQ(copies.size(), st.Seen.size());
    for (auto [day, chain] : st.Seen)
      EXPECT_EQ((copies[{std::string(day), std::string(chain)}]), 1) << day;
  }
};

// Files may not pass 96 KiB: the node lives (its signal at its default),
// saves its state, and keeps every record, the archive's segments each under
// the limit.
TEST_F(FullDiskE2E, UnderAFileSizeLimitEverySavedDayKeepsItsRecord) {
  if (e2e::underWine()) GTEST_SKIP() << "a file size limit would stop wine itself";
  ledger = makeLedger(daysOf(400, 2));
  constexpr rlim_t kLimit = 96 << 10;
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = kLimit;
  ::setrlimit(RLIMIT_FSIZE, &small);
  e2e::runResult r = runOnce();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("✓ 本轮核验 400 天 ✓ 账本可信(累计见证 400 天)"), std::string::npos);
  expectEachSavedDayArchivedOnce(dir);
  std::size_t segments = 0;
  for (const auto& e : fs::directory_iterator(dir / kArchiveDirName)) {
    EXPECT_LE(fs::file_size(e.path()), kLimit) << e.path();
    segments += e.path().extension() == ".war";
  }
  EXPECT_GE(segments, 3u);
}

// A small tmpfs: the first run fills it with what the archive may take,
// saves the state beside it, says once that records were not written, and
// owes them; with room again, later runs keep them, each once.
TEST_F(FullDiskE2E, AFullDiskIsSaidSurvivedAndItsRecordsKeptLater) {
  if (e2e::underWine()) GTEST_SKIP() << "a tmpfs in a mount namespace is Linux's";
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root (CI runs as root)";
  ledger = makeLedger(daysOf(40, 1200));  // some 50 KiB a record
  const fs::path disk = dir / "disk", kept = dir / "kept";
  fs::create_directories(disk);
  fs::create_directories(kept);
  const std::uintmax_t exeBytes = (fs::file_size(exe) + 4095) / 4096 * 4096;
  // Room for the node's own files, its reserve and a few records.
  const std::uintmax_t small = exeBytes + (std::uintmax_t{2500} << 10);
  const std::uintmax_t big = exeBytes + (std::uintmax_t{64} << 20);
  std::string script =
      "set -e; mount -t tmpfs -o size=" + std::to_string(small) + " tmpfs disk; cp witness disk/; cd disk\n"
      "./witness --once > ../kept/out-1.txt || echo $? > ../kept/status-1.txt\n"
      "cp witness-state.json ../kept/state-1.json\n"
      "cp witness-archive/catalog.json ../kept/catalog-1.json\n"
      "mount -o remount,size=" + std::to_string(big) + " tmpfs .\n"
      "for n in 2 3 4 5 6 7; do ./witness --once > ../kept/out-$n.txt || echo $? > ../kept/status-$n.txt; done\n"
      "rm witness; cp -r . ../kept/folder\n";
  std::vector<std::string> scriptEnv = env;
  e2e::nodeProcess p = e2e::spawnNode("/usr/bin/unshare", dir,
                                      {"--mount", "--propagation", "private", "/bin/sh", "-c", script},
                                      scriptEnv, false);
  int ws = 0;
  ::waitpid(p.pid, &ws, 0);
  ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << ws;
  for (int n = 1; n <= 7; ++n) EXPECT_FALSE(fs::exists(kept / ("status-" + std::to_string(n) + ".txt"))) << n;

  // The first run: green, its state saved, the failure said once, records owed.
  const std::string first = readFileBytes(kept / "out-1.txt");
  EXPECT_NE(first.find("✓ 本轮核验 40 天 ✓ 账本可信(累计见证 40 天)"), std::string::npos) << first;
  EXPECT_EQ(first.find("状态文件保存失败"), std::string::npos) << first;
  static const std::regex said("\x1b\\[2m  见证存档写入失败\\(磁盘只剩 \\d+ MB,要留给状态文件\\),没存下的记录等有空间时补存\x1b\\[0m\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(first.begin(), first.end(), said), std::sregex_iterator()), 1)
      << first;
  state st;
  decodeStateInto(readFileBytes(kept / "state-1.json"), st);
  EXPECT_EQ(st.Seen.size(), 40u);
  auto catalog = decodeCatalog(readFileBytes(kept / "catalog-1.json"));
  ASSERT_TRUE(catalog.has_value());
  EXPECT_GT(catalog->Owed.size(), 8u) << "more than one run's worth";

  // Later runs, with room: every saved day keeps its record, once; nothing is
  // owed any more, and the node stayed the same node throughout.
  const fs::path folder = kept / "folder";
  expectEachSavedDayArchivedOnce(folder);
  EXPECT_TRUE(decodeCatalog(readFileBytes(folder / kArchiveDirName / kArchiveCatalogFileName))->Owed.empty());
  state last;
  decodeStateInto(readFileBytes(folder / kStateFileName), last);
  EXPECT_EQ(last.NodeID, st.NodeID);
  for (int n = 2; n <= 7; ++n) {
    const std::string out = readFileBytes(kept / ("out-" + std::to_string(n) + ".txt"));
    EXPECT_NE(out.find("账本无新增,历史 40 天完好"), std::string::npos) << out;
    EXPECT_EQ(out.find("写入失败"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace witness

#include "witness/node/archive_spool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tools/fake_platform/test_ledger.h"
#include "witness/core/crypto/digest.h"
#include "witness/core/test_support.h"
#include "witness/node/archive.h"
#include "witness/node/cycle_harness.h"
#include "witness/node/day_scan.h"
#include "witness/node/test_body_feed.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

namespace fs = std::filesystem;

// A stored record's header: magic, meta length, data length, CRC.
constexpr std::size_t kHeader = 16;

// Days "d1" on, each with the meta the walk gives its record; the days named
// in `large` have a body of about two mebibytes.
struct days {
  testLedger ledger;
  std::vector<archivedMeta> metas;
};

days makeDays(int n, std::vector<int> large) {
  std::vector<std::pair<std::string, std::string>> list;
  for (int k = 1; k <= n; ++k) {
    const int rows = std::count(large.begin(), large.end(), k) ? 40000 : 10;
    std::string p = R"({"rider_rows":[)";
    for (int i = 0; i < rows; ++i)
      p += (i ? "," : "") + std::string(R"({"o":"R-)") + std::to_string(k * 100000 + i) +
           R"(","amount":4500})";
    list.emplace_back("d" + std::to_string(k), p + "]}");
  }
  days d;
  d.ledger = makeLedger(list);
  std::string previous(kInitialChainValue);
  for (const anchor& a : d.ledger.anchors) {
    d.metas.push_back({a.Day, a.ChainHash, previous, a.PayloadHash, 0});
    previous = a.ChainHash;
  }
  return d;
}

// Feeds body as a GET does, in pieces of 1 byte to 64 KiB (feedBody).
std::string feed(const bodyWatch& watch, const std::string& body, std::size_t declared,
                 std::size_t upTo, unsigned seed) {
  return feedBody(watch, body, declared, upTo, seed, 65536);
}

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename() != kArchiveCatalogFileName) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool anyTemporary(const fs::path& dir) {
  auto names = namesIn(dir);
  return std::any_of(names.begin(), names.end(),
                     [](const std::string& n) { return n.find(".tmp-") != std::string::npos; });
}

// The days of every record read back whole, each checked against its body.
std::vector<std::string> daysIn(const std::string& dir, const testLedger& ledger) {
  std::vector<std::string> found;
  for (const archivedRecord& r : findArchived(dir, [](const archivedMeta&) { return true; })) {
    auto body = readArchived(r);
    EXPECT_TRUE(body.has_value()) << r.Meta.Day;
    if (body) {
      EXPECT_EQ(*body, ledger.bodies.at(r.Meta.Day)) << r.Meta.Day;
    }
    found.push_back(r.Meta.Day);
  }
  return found;
}

// A large day between two small ones: its body is written while it arrives,
// its buffer moving on the way, into a file that readers pass over; once kept
// it is a segment of its own, its meta padded to the room in front of the
// body, between the segments of the records before and after it. Read back,
// exported, and compressed in the pause, it is the bytes received.
TEST(ArchiveSpool, ALargeDayThatHoldsIsOneRecordWrittenWhileItArrived) {
  const days d = makeDays(3, {2});
  const std::string& large = d.ledger.bodies.at("d2");
  ASSERT_GT(large.size(), kArchiveBatchBytes);
  for (unsigned seed : {1u, 2u}) {
    SCOPED_TRACE(seed);
    scopedTempDir tmp;
    const std::string dir = (tmp.path / "witness-archive").string();
    outputSink out;
    std::string console;
    out.captured = &console;
    witnessArchive a = newArchive(dir, 100);
    archiveDay(a, out, d.metas[0], d.ledger.bodies.at("d1"));
    auto spool = newArchiveSpool(a);
    ASSERT_NE(spool, nullptr);
    const std::string got = feed(watchSpool(spool), large, kScanBehindBytes, large.size(), seed);
    ASSERT_EQ(got, large);
    // Written, not yet kept: a file of its own that no reader takes for a record.
    ASSERT_EQ(namesIn(dir).size(), 1u);
    EXPECT_TRUE(namesIn(dir)[0].starts_with(std::string(kSpoolBaseName) + ".tmp-"));
    EXPECT_TRUE(findArchived(dir, [](const archivedMeta&) { return true; }).empty());
    archiveDay(a, out, d.metas[1], got, spool.get());
    spool.reset();
    archiveDay(a, out, d.metas[2], d.ledger.bodies.at("d3"));
    flushArchive(a, out);

    EXPECT_EQ(daysIn(dir, d.ledger), (std::vector<std::string>{"d1", "d2", "d3"}));
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"segment-000001.war", "segment-000002.war",
                                                      "segment-000003.war"}));
    const std::string seg = readFileBytes(fs::path(dir) / "segment-000002.war");
    ASSERT_EQ(seg.size(), kSpoolRoomBytes + large.size());
    EXPECT_EQ(seg.substr(0, 4), "WAR0");
    EXPECT_EQ(seg.substr(kSpoolRoomBytes), large);
    const std::string meta = seg.substr(kHeader, kSpoolRoomBytes - kHeader);
    EXPECT_TRUE(meta.starts_with(R"({"day":"d2","chain":")")) << meta.substr(0, 40);
    EXPECT_EQ(meta.back(), ' ');
    auto found = findArchived(dir, [](const archivedMeta& m) { return m.Day == "d2"; });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Meta.Chain, d.metas[1].Chain);
    EXPECT_EQ(found[0].Meta.Previous, d.metas[1].Previous);
    EXPECT_EQ(found[0].Meta.PayloadHash, d.metas[1].PayloadHash);
    EXPECT_EQ(found[0].Meta.Size, large.size());
    std::uint64_t bytes = 0;
    for (const std::string& n : namesIn(dir)) bytes += fs::file_size(fs::path(dir) / n);
    EXPECT_EQ(a.Holdings.Bytes, bytes);

    compactArchive(a, out, [] { return true; });
    EXPECT_EQ(daysIn(dir, d.ledger), (std::vector<std::string>{"d1", "d2", "d3"}));
    EXPECT_LT(fs::file_size(fs::path(dir) / "segment-000002.war"), large.size() / 2);
    EXPECT_EQ(console, "");
  }
}

// A large day that is not kept leaves nothing: not the file written while it
// arrived, not a record. The archive full is said once; a small day, or one
// whose length was not declared, keeps the batched path and no thread.
TEST(ArchiveSpool, NothingOfALargeDayNotKeptStays) {
  const days d = makeDays(2, {1});
  const std::string& large = d.ledger.bodies.at("d1");
  enum class how { notWitnessed, cutShort, full, small, undeclared };
  const struct {
    const char* name;
    how what;
  } cases[] = {{"the day does not hold", how::notWitnessed},
               {"the transfer is cut short", how::cutShort},
               {"the archive is full", how::full},
               {"a small body", how::small},
               {"no declared length", how::undeclared}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scopedTempDir tmp;
    const std::string dir = (tmp.path / "a").string();
    outputSink out;
    std::string console;
    out.captured = &console;
    // A limit of one mebibyte holds no large day.
    witnessArchive a = newArchive(dir, c.what == how::full ? 1 : 100);
    auto spool = newArchiveSpool(a);
    ASSERT_NE(spool, nullptr);
    const std::size_t declared = c.what == how::small        ? large.size()
                                 : c.what == how::undeclared ? 0
                                                             : kScanBehindBytes;
    const std::size_t upTo = c.what == how::cutShort ? large.size() / 2 : large.size();
    const std::string got = feed(watchSpool(spool), large, declared, upTo, 7);
    EXPECT_EQ(spool->follower != nullptr, declared >= kScanBehindBytes);
    if (c.what == how::full || c.what == how::small || c.what == how::undeclared)
      archiveDay(a, out, d.metas[0], got, spool.get());
    spool.reset();
    flushArchive(a, out);
    EXPECT_FALSE(anyTemporary(dir));
    if (c.what == how::small || c.what == how::undeclared) {
      EXPECT_EQ(daysIn(dir, d.ledger), std::vector<std::string>{"d1"});
      EXPECT_EQ(namesIn(dir), std::vector<std::string>{"segment-000001.war"});
      continue;
    }
    EXPECT_TRUE(namesIn(dir).empty());
    EXPECT_EQ(console,
              c.what == how::full
                  ? "\x1b[2m  见证存档已满(上限 1 MB),已存的记录保留,本次运行不再新增\x1b[0m\n"
                  : "");
    // Full, off: no more spools this run.
    if (c.what == how::full) {
      EXPECT_EQ(newArchiveSpool(a), nullptr);
    }
  }
  EXPECT_EQ(newArchiveSpool(newArchive("off", 0)), nullptr);
}

// The node's own round: a large new day is written into the archive as it
// arrives and kept once it holds; a large day the walk does not witness
// (rewritten, or cut short on the way) leaves no file behind. The file of a
// record that a killed node was writing goes when the archive is next used;
// those of a node still running stay.
TEST(ArchiveSpool, TheRoundKeepsALargeNewDayAndLeavesNoFileOfOneItDoesNotKeep) {
  scopedTempDir tmp;
  const fs::path dir = tmp.path;
  const std::string archiveDir = (dir / "witness-archive").string();
  const std::string large =
      R"({"merchant_rows":[],"pad":")" + std::string(kScanBehindBytes, 'x') + "\"}";
  const std::string later =
      R"({"merchant_rows":[],"pad":")" + std::string(kScanBehindBytes, 'y') + "\"}";
  testLedger ledger = makeLedger({{"d1", "{}"}, {"d2", large}, {"d3", later}});
  fakePlatform platform;
  platform.start([&ledger](const fakeRequest& r) { return serveLedger(ledger, r); });

  fs::create_directories(archiveDir);
  const std::string stale = std::string(kSpoolBaseName) + ".tmp-999999999-0";
  const std::string running =
      std::string(kSpoolBaseName) + ".tmp-" + std::to_string(::getpid()) + "-999";
  for (const std::string& n : {stale, running}) std::ofstream(fs::path(archiveDir) / n) << "torn";

  cycleHarness node(dir, std::chrono::milliseconds(30000));
  witnessArchive archive = newArchive(archiveDir, 100);
  node.ctx.archive = &archive;
  // d3 rewritten: the walk ends at it, after keeping d1 and d2.
  const std::string kept = ledger.bodies.at("d3");
  ledger.bodies["d3"][kept.find("yyyy")] = 'z';
  cycleResult r = node.cycle(platform.url());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "d3: 哈希链复算不一致");
  EXPECT_EQ(daysIn(archiveDir, ledger), (std::vector<std::string>{"d1", "d2"}));
  EXPECT_EQ(namesIn(archiveDir),
            (std::vector<std::string>{running, "segment-000001.war", "segment-000002.war"}));
  const std::string seg = readFileBytes(fs::path(archiveDir) / "segment-000002.war");
  EXPECT_EQ(seg.substr(kSpoolRoomBytes), ledger.bodies.at("d2"));

  // d3 as it was, cut short on the way: nothing of it stays.
  ledger.bodies["d3"] = kept;
  ledger.overrides["/ledger/days/d3"] = fakeReply{.body = kept, .resetAfter = kept.size() / 2};
  r = node.cycle(platform.url());
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.message.starts_with(std::string(kFetchFailed))) << r.message;
  EXPECT_EQ(namesIn(archiveDir),
            (std::vector<std::string>{running, "segment-000001.war", "segment-000002.war"}));

  ledger.overrides.clear();
  r = node.cycle(platform.url());
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(daysIn(archiveDir, ledger), (std::vector<std::string>{"d1", "d2", "d3"}));
  EXPECT_EQ(namesIn(archiveDir),
            (std::vector<std::string>{running, "segment-000001.war", "segment-000002.war",
                                      "segment-000003.war"}));
  platform.stop();
}

}  // namespace
}  // namespace witness

#include "witness/node/archive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/fake_platform/test_ledger.h"
#include "witness/core/crypto/digest.h"
#include "witness/core/test_support.h"
#include "witness/platform/compress.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

namespace fs = std::filesystem;

// Days of a consistent ledger, each with the meta the walk gives its record.
struct archivedDays {
  testLedger ledger;
  std::map<std::string, archivedMeta> metas;
  std::vector<std::string> order;
};

std::string payloadFor(int k, int rows) {
  std::string p = R"({"rider_rows":[)";
  for (int i = 0; i < rows; ++i)
    p += (i ? "," : "") + std::string(R"({"o":"R-)") + std::to_string(k * 100000 + i) +
         R"(","amount":4500})";
  return p + "]}";
}

// Days "2024-05-01" on; `large` of them (by index) with a body over a batch.
archivedDays makeDays(int n, std::set<int> large = {}) {
  std::vector<std::pair<std::string, std::string>> days;
  for (int k = 1; k <= n; ++k) {
    char day[16];
    std::snprintf(day, sizeof day, "2024-05-%02d", k);
    days.emplace_back(day, payloadFor(k, large.count(k) ? 40000 : 20));
  }
  archivedDays d;
  d.ledger = makeLedger(days);
  std::string previous(kInitialChainValue);
  for (const anchor& a : d.ledger.anchors) {
    d.metas[a.Day] = {a.Day, a.ChainHash, previous, a.PayloadHash, 0};
    d.order.push_back(a.Day);
    previous = a.ChainHash;
  }
  return d;
}

void keep(witnessArchive& a, const outputSink& out, const archivedDays& d, const std::string& day) {
  archiveDay(a, out, d.metas.at(day), d.ledger.bodies.at(day));
}

// The days of every record read back whole, each checked against its body.
std::vector<std::string> daysIn(const std::string& dir, const archivedDays& d) {
  std::vector<std::string> days;
  for (const archivedRecord& r : findArchived(dir, [](const archivedMeta&) { return true; })) {
    auto body = readArchived(r);
    EXPECT_TRUE(body.has_value()) << r.Meta.Day;
    if (body) {
      EXPECT_EQ(*body, d.ledger.bodies.at(r.Meta.Day)) << r.Meta.Day;
    }
    days.push_back(r.Meta.Day);
  }
  return days;
}

// The segments (the catalogue beside them left out).
std::vector<fs::path> segmentFiles(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != kArchiveCatalogFileName) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The magic of each record of a segment: "WAR0" stored, "WAR1" compressed.
std::string forms(const std::string& dir) {
  std::string out;
  for (const archivedRecord& r : findArchived(dir, [](const archivedMeta&) { return true; })) {
    std::ifstream in(r.Segment, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(r.Offset));
    char magic[4] = {};
    in.read(magic, 4);
    out += std::string(magic + 3, 1);
  }
  return out;
}

std::uint64_t archiveBytes(const std::string& dir) {
  std::uint64_t n = 0;
  for (const fs::path& p : segmentFiles(dir)) n += fs::file_size(p);
  return n;
}

TEST(Compress, RoundTripsAndRejectsDamage) {
  for (std::string text : {std::string(), std::string("x"), payloadFor(10, 5000)}) {
    std::string z = compressBytes(text);
    auto back = uncompressBytes(z, text.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, text);
    EXPECT_FALSE(uncompressBytes(z, text.size() + 1).has_value());
    if (!text.empty()) {
      EXPECT_FALSE(uncompressBytes(z, text.size() - 1).has_value());
    }
    EXPECT_FALSE(uncompressBytes(z.substr(0, z.size() - 1), text.size()).has_value());
  }
  std::string big = payloadFor(11, 5000);
  EXPECT_LT(compressBytes(big).size(), big.size() / 4);
}

// The evidence folder's large records: a gzip file anyone's gzip reads, read
// back within a cap.
TEST(Compress, GzipRoundTripsWithinItsCap) {
  for (std::string text : {std::string(), std::string(3 << 20, ' '), payloadFor(12, 5000)}) {
    std::string gz = gzipBytes(text);
    ASSERT_GE(gz.size(), 18u);
    EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(gunzipBytes(gz, text.size()).value_or("?"), text);
    if (!text.empty()) {
      EXPECT_FALSE(gunzipBytes(gz, text.size() - 1).has_value());
      EXPECT_FALSE(gunzipBytes(gz.substr(0, gz.size() - 1), text.size()).has_value());
      std::string flipped = gz;
      flipped[gz.size() - 5] ^= 1;  // the length or checksum trailer
      EXPECT_FALSE(gunzipBytes(flipped, text.size() + 10).has_value());
    }
  }
  EXPECT_LT(gzipBytes(std::string(3 << 20, ' ')).size(), std::size_t{64} << 10);
}

TEST(Archive, KeepsRecordsAcrossRunsEachRunInItsOwnSegment) {
  scopedTempDir tmp;
  const std::string dir = (tmp.path / "witness-archive").string();
  const archivedDays d = makeDays(5, {4});
  outputSink out;
  std::string console;
  out.captured = &console;
  {
    witnessArchive a = newArchive(dir, 1);
    EXPECT_FALSE(fs::exists(dir)) << "nothing is created before the first record";
    keep(a, out, d, "2024-05-01");
    keep(a, out, d, "2024-05-02");
    EXPECT_EQ(archiveBytes(dir), 0u) << "small records wait in the batch";
    flushArchive(a, out);
  }
  {
    // A large record is written at once, after the batch before it: the
    // order stays the order of witnessing.
    witnessArchive a = newArchive(dir, 100);
    keep(a, out, d, "2024-05-03");
    keep(a, out, d, "2024-05-04");
    keep(a, out, d, "2024-05-05");
    flushArchive(a, out);
  }
  EXPECT_GT(d.ledger.bodies.at("2024-05-04").size(), kArchiveBatchBytes);
  EXPECT_EQ(daysIn(dir, d), d.order);
  EXPECT_EQ(forms(dir), "00000");
  EXPECT_EQ(segmentFiles(dir).size(), 2u);
  auto found = findArchived(dir, [](const archivedMeta& m) { return m.Day == "2024-05-02"; });
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Meta.Chain, d.metas.at("2024-05-02").Chain);
  EXPECT_EQ(found[0].Meta.Previous, d.metas.at("2024-05-01").Chain);
  EXPECT_EQ(found[0].Meta.PayloadHash, d.metas.at("2024-05-02").PayloadHash);
  EXPECT_EQ(found[0].Meta.Size, d.ledger.bodies.at("2024-05-02").size());
  EXPECT_EQ(console, "");
}

// The pause compresses every stored record, those of earlier runs first, and
// the run goes on appending to its own segment; what is read back is the
// same bytes.
TEST(Archive, ThePauseCompressesStoredRecordsInPlace) {
  scopedTempDir tmp;
  const std::string dir = (tmp.path / "a").string();
  const archivedDays d = makeDays(6, {3});
  outputSink out;
  {
    witnessArchive earlier = newArchive(dir, 100);
    keep(earlier, out, d, "2024-05-01");
    flushArchive(earlier, out);
  }
  witnessArchive a = newArchive(dir, 100);
  keep(a, out, d, "2024-05-02");
  keep(a, out, d, "2024-05-03");
  flushArchive(a, out);
  const std::uint64_t stored = archiveBytes(dir);
  // Nothing more is allowed: everything waits.
  compactArchive(a, out, [] { return false; });
  EXPECT_EQ(forms(dir), "000");
  compactArchive(a, out, [] { return true; });
  EXPECT_EQ(forms(dir), "111");
  EXPECT_LT(archiveBytes(dir), stored / 2);
  EXPECT_EQ(a.Holdings.Bytes, archiveBytes(dir));
  // The next round appends to the same segment, and its pause compresses it.
  keep(a, out, d, "2024-05-04");
  keep(a, out, d, "2024-05-05");
  flushArchive(a, out);
  EXPECT_EQ(forms(dir), "11100");
  EXPECT_EQ(segmentFiles(dir).size(), 2u);
  compactArchive(a, out, [] { return true; });
  EXPECT_EQ(forms(dir), "11111");
  keep(a, out, d, "2024-05-06");
  flushArchive(a, out);
  EXPECT_EQ(daysIn(dir, d), d.order);
  EXPECT_EQ(forms(dir), "111110");
  EXPECT_EQ(segmentFiles(dir).size(), 2u);
}

// A kill can stop an append anywhere; whatever is on disk then, the records
// before the cut are read back whole and the cut one is not, in either form.
// A stored body that no longer gives its digest is left out, by readers and
// by the pause, and the records after it stay.
TEST(Archive, ARecordCutAtAnyByteOrDamagedLeavesTheOthersWhole) {
  const archivedDays d = makeDays(3);
  outputSink out;
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "stored");
    scopedTempDir tmp;
    const std::string dir = (tmp.path / "a").string();
    {
      witnessArchive a = newArchive(dir, 1);
      keep(a, out, d, "2024-05-01");
      keep(a, out, d, "2024-05-02");
      flushArchive(a, out);
      if (compressed) compactArchive(a, out, [] { return true; });
    }
    const fs::path seg = segmentFiles(dir).at(0);
    auto whole = readWholeFile(seg.string());
    ASSERT_TRUE(whole.has_value());
    const std::size_t second =
        findArchived(dir, [](const archivedMeta& m) { return m.Day == "2024-05-02"; }).at(0).Offset;
    for (std::size_t cut = second; cut < whole->size(); ++cut) {
      std::ofstream(seg, std::ios::binary | std::ios::trunc)
          .write(whole->data(), static_cast<std::streamsize>(cut));
      ASSERT_EQ(daysIn(dir, d), std::vector<std::string>{"2024-05-01"}) << "cut at " << cut;
    }
    // A flipped byte in the second record's data fails its check.
    std::string flipped = *whole;
    flipped[flipped.size() - 30] ^= 0x01;
    ASSERT_TRUE(replaceFile(seg.string(), flipped).empty());
    EXPECT_EQ(daysIn(dir, d), std::vector<std::string>{"2024-05-01"});
    // A later run starts its own segment: a torn one never has records after its tear.
    {
      witnessArchive a = newArchive(dir, 1);
      keep(a, out, d, "2024-05-03");
      flushArchive(a, out);
    }
    EXPECT_EQ(daysIn(dir, d), (std::vector<std::string>{"2024-05-01", "2024-05-03"}));
  }
  // A damaged stored record in the middle: the ones after it stay, and the
  // pause drops it.
  scopedTempDir tmp;
  const std::string dir = (tmp.path / "a").string();
  {
    witnessArchive a = newArchive(dir, 1);
    for (const std::string& day : d.order) keep(a, out, d, day);
    flushArchive(a, out);
  }
  const fs::path seg = segmentFiles(dir).at(0);
  std::string bytes = *readWholeFile(seg.string());
  const std::string& body = d.ledger.bodies.at("2024-05-02");
  std::size_t at = bytes.find(body);
  ASSERT_NE(at, std::string::npos);
  bytes[at + body.find("4500")] = '5';
  ASSERT_TRUE(replaceFile(seg.string(), bytes).empty());
  EXPECT_EQ(daysIn(dir, d), (std::vector<std::string>{"2024-05-01", "2024-05-03"}));
  witnessArchive a = newArchive(dir, 1);
  compactArchive(a, out, [] { return true; });
  EXPECT_EQ(daysIn(dir, d), (std::vector<std::string>{"2024-05-01", "2024-05-03"}));
  EXPECT_EQ(forms(dir), "11");
}

// A record held already (a start afresh, a run killed before its save) is
// not written again, whether the catalogue says so, is missing, or describes
// a segment that changed since: the segment is then read again.
TEST(Archive, ARecordHeldIsNotWrittenAgain) {
  scopedTempDir tmp;
  const std::string dir = (tmp.path / "a").string();
  const fs::path catalog = fs::path(dir) / kArchiveCatalogFileName;
  const archivedDays d = makeDays(5, {4});
  outputSink out;
  auto run = [&](std::vector<std::string> days) {
    witnessArchive a = newArchive(dir, 100);
    for (const std::string& day : days) keep(a, out, d, day);
    flushArchive(a, out);
    EXPECT_EQ(a.Holdings.Bytes, archiveBytes(dir));
  };
  run({"2024-05-01", "2024-05-02"});
  ASSERT_TRUE(fs::exists(catalog));
  const std::uint64_t two = archiveBytes(dir);
  // A run that finds the catalogue as the segments are leaves it as it is.
  const auto written = fs::last_write_time(catalog);
  fs::last_write_time(catalog, written - std::chrono::hours(1));
  run({"2024-05-01"});
  EXPECT_EQ(fs::last_write_time(catalog), written - std::chrono::hours(1));
  {
    witnessArchive a = newArchive(dir, 100);
    EXPECT_TRUE(archiveHolds(a, "2024-05-02", d.metas.at("2024-05-02").Chain));
    EXPECT_FALSE(archiveHolds(a, "2024-05-02", std::string(64, 'f')));
    EXPECT_FALSE(archiveHolds(a, "2024-05-03", d.metas.at("2024-05-03").Chain));
  }
  run({"2024-05-01", "2024-05-02", "2024-05-03"});
  EXPECT_EQ(daysIn(dir, d), (std::vector<std::string>{"2024-05-01", "2024-05-02", "2024-05-03"}));
  EXPECT_GT(archiveBytes(dir), two);
  // Without its catalogue the archive is read again, and the catalogue made again.
  fs::remove(catalog);
  run({"2024-05-01", "2024-05-02", "2024-05-03"});
  EXPECT_EQ(daysIn(dir, d).size(), 3u);
  EXPECT_TRUE(fs::exists(catalog));
  // A run killed after its records and before its catalogue: the segment it
  // appended to is read again.
  const std::string before = readFileBytes(catalog);
  run({"2024-05-04", "2024-05-05"});
  ASSERT_EQ(replaceFile(catalog.string(), before), "");
  run({"2024-05-04", "2024-05-05"});
  EXPECT_EQ(daysIn(dir, d), d.order);
  // A record of another chain value is another record.
  archivedMeta other = d.metas.at("2024-05-01");
  other.Chain = std::string(64, 'e');
  witnessArchive a = newArchive(dir, 100);
  EXPECT_FALSE(archiveHolds(a, other.Day, other.Chain));
}

// Under a file-size limit a segment stops at it: the record that would pass
// it goes to a new segment, nothing of the failed write stays, and a record
// that no segment can hold is owed, said once.
TEST(Archive, AWriteThatFailsGoesToANewSegmentOrIsOwed) {
  scopedTempDir tmp;
  const std::string dir = (tmp.path / "a").string();
  const archivedDays d = makeDays(8, {8});
  const fs::path said = tmp.path / "said";
  const std::uint64_t limit = 3 * (d.ledger.bodies.at("2024-05-01").size() + 400);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit r{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &r);
    std::string console;
    outputSink out;
    out.captured = &console;
    witnessArchive a = newArchive(dir, 100);
    for (const std::string& day : d.order) keep(a, out, d, day);
    flushArchive(a, out);
    std::ofstream(said, std::ios::binary) << console;
    ::_exit(0);
  }
  int ws = 0;
  ::waitpid(child, &ws, 0);
  ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
  std::vector<std::string> seven(d.order.begin(), d.order.end() - 1);
  EXPECT_EQ(daysIn(dir, d), seven);
  for (const fs::path& seg : segmentFiles(dir)) EXPECT_LE(fs::file_size(seg), limit) << seg;
  EXPECT_GE(segmentFiles(dir).size(), 3u);
  const std::string console = readFileBytes(said);
  EXPECT_TRUE(console.starts_with("\x1b[2m  见证存档写入失败(")) << console;
  EXPECT_TRUE(console.ends_with("),没存下的记录等有空间时补存\x1b[0m\n")) << console;
  EXPECT_EQ(console.find("\n"), console.size() - 1) << "said once";
  auto catalog = decodeCatalog(readFileBytes(fs::path(dir) / kArchiveCatalogFileName));
  ASSERT_TRUE(catalog.has_value());
  ASSERT_EQ(catalog->Owed.size(), 1u);
  EXPECT_EQ(catalog->Owed[0].Day, "2024-05-08");
  EXPECT_EQ(catalog->Owed[0].Chain, d.metas.at("2024-05-08").Chain);
  EXPECT_EQ(catalog->Owed[0].Previous, d.metas.at("2024-05-08").Previous);
  // Without the limit, a later round keeps it, and owes it no more.
  witnessArchive a = newArchive(dir, 100);
  ASSERT_EQ(owedToFetch(a).size(), 1u);
  outputSink out;
  keep(a, out, d, "2024-05-08");
  flushArchive(a, out);
  EXPECT_EQ(daysIn(dir, d), d.order);
  EXPECT_TRUE(owedToFetch(a).empty());
  EXPECT_TRUE(decodeCatalog(readFileBytes(fs::path(dir) / kArchiveCatalogFileName))->Owed.empty());
  // A later run that owes nothing learns it from the catalogue's first bytes.
  witnessArchive later = newArchive(dir, 100);
  EXPECT_TRUE(owedToFetch(later).empty());
  EXPECT_FALSE(later.Surveyed);
}

TEST(Archive, StopsAddingAtItsLimitSaysSoOnceAndKeepsWhatItHas) {
  scopedTempDir tmp;
  const std::string dir = (tmp.path / "a").string();
  const archivedDays d = makeDays(4);
  outputSink out;
  std::string console;
  out.captured = &console;
  std::uint64_t one = 0;
  {
    witnessArchive a = newArchive((tmp.path / "one").string(), 1);
    keep(a, out, d, "2024-05-01");
    flushArchive(a, out);
    one = archiveBytes((tmp.path / "one").string());
  }
  {
    witnessArchive a = newArchive(dir, 1);
    a.Limit = 2 * one + one / 2;
    for (const std::string& day : d.order) keep(a, out, d, day);
    // A smaller record would fit, but a full archive adds nothing more this run.
    archiveDay(a, out, {"x", "", "", "", 0}, "{}");
    flushArchive(a, out);
  }
  EXPECT_EQ(daysIn(dir, d), (std::vector<std::string>{"2024-05-01", "2024-05-02"}));
  EXPECT_EQ(console, "\x1b[2m  见证存档已满(上限 0 MB),已存的记录保留,本次运行不再新增\x1b[0m\n");
  {
    // The next run counts what is on disk and is full at once.
    witnessArchive a = newArchive(dir, 1);
    a.Limit = 2 * one + one / 2;
    console.clear();
    keep(a, out, d, "2024-05-03");
    flushArchive(a, out);
    EXPECT_NE(console, "");
  }
  EXPECT_EQ(daysIn(dir, d).size(), 2u);
  // Off: nothing is written, not even the folder, and nothing is compressed.
  const std::string off = (tmp.path / "off").string();
  witnessArchive a = newArchive(off, 0);
  keep(a, out, d, "2024-05-01");
  flushArchive(a, out);
  EXPECT_FALSE(fs::exists(off));
  witnessArchive stillOff = newArchive(dir, 0);
  compactArchive(stillOff, out, [] { return true; });
  EXPECT_EQ(forms(dir), "00");
}

}  // namespace
}  // namespace witness

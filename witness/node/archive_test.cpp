#include "witness/node/archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "witness/core/test_support.h"
#include "witness/platform/compress.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

namespace fs = std::filesystem;

archivedMeta metaFor(const std::string& day) {
  return {day, std::string(64, 'c'), std::string(64, 'p'), std::string(64, 'd'), 0};
}

std::string bodyFor(const std::string& day, std::size_t repeat = 20) {
  std::string b = R"({"payload":{"day":")" + day + R"(","rider_rows":[)";
  for (std::size_t i = 0; i < repeat; ++i)
    b += R"({"o":"R-)" + std::to_string(i) + R"(","amount":4500},)";
  b += R"({}]},"payload_hash":"x"})";
  return b;
}

std::vector<std::string> daysIn(const std::string& dir) {
  std::vector<std::string> days;
  for (const archivedRecord& r : findArchived(dir, [](const archivedMeta&) { return true; })) {
    auto body = readArchived(r);
    EXPECT_TRUE(body.has_value()) << r.Meta.Day;
    if (body) {
      EXPECT_EQ(*body, bodyFor(r.Meta.Day)) << r.Meta.Day;
    }
    days.push_back(r.Meta.Day);
  }
  return days;
}

std::vector<fs::path> segmentFiles(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Compress, RoundTripsAndRejectsDamage) {
  for (std::string text : {std::string(), std::string("x"), bodyFor("2024-05-10", 5000)}) {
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
  std::string big = bodyFor("d", 5000);
  EXPECT_LT(compressBytes(big).size(), big.size() / 4);
}

TEST(Archive, KeepsRecordsAcrossRunsEachRunInItsOwnSegment) {
  scopedTempDir tmp;
  const std::string dir = (tmp.path / "witness-archive").string();
  outputSink out;
  std::string console;
  out.captured = &console;
  {
    witnessArchive a = newArchive(dir, 1);
    EXPECT_FALSE(fs::exists(dir)) << "nothing is created before the first record";
    archiveDay(a, out, metaFor("2024-05-01"), bodyFor("2024-05-01"));
    archiveDay(a, out, metaFor("2024-05-02"), bodyFor("2024-05-02"));
    syncArchive(a, out);
  }
  {
    // A large record is compressed in place, between the queued ones: the
    // order stays the order of witnessing.
    witnessArchive a = newArchive(dir, 100);
    archiveDay(a, out, metaFor("2024-05-03"), bodyFor("2024-05-03"));
    archiveDay(a, out, metaFor("2024-05-04"), bodyFor("2024-05-04", 150000));
    archiveDay(a, out, metaFor("2024-05-05"), bodyFor("2024-05-05"));
    syncArchive(a, out);
  }
  auto all = findArchived(dir, [](const archivedMeta&) { return true; });
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[3].Meta.Size, bodyFor("2024-05-04", 150000).size());
  EXPECT_GT(all[3].Meta.Size, kArchiveQueuedBodyBytes);
  EXPECT_EQ(*readArchived(all[3]), bodyFor("2024-05-04", 150000));
  std::vector<std::string> order;
  for (const archivedRecord& r : all) order.push_back(r.Meta.Day);
  EXPECT_EQ(order, (std::vector<std::string>{"2024-05-01", "2024-05-02", "2024-05-03", "2024-05-04",
                                             "2024-05-05"}));
  EXPECT_EQ(segmentFiles(dir).size(), 2u);
  auto found = findArchived(dir, [](const archivedMeta& m) { return m.Day == "2024-05-02"; });
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Meta.Chain, std::string(64, 'c'));
  EXPECT_EQ(found[0].Meta.Previous, std::string(64, 'p'));
  EXPECT_EQ(found[0].Meta.Size, bodyFor("2024-05-02").size());
  EXPECT_EQ(console, "");
}

// A kill can stop the archive's one write anywhere; whatever is on disk then,
// the records before the cut are read back whole and the cut one is not.
TEST(Archive, ARecordCutAtAnyByteOrDamagedLeavesTheEarlierOnesWhole) {
  scopedTempDir tmp;
  const std::string dir = (tmp.path / "a").string();
  outputSink out;
  {
    witnessArchive a = newArchive(dir, 1);
    archiveDay(a, out, metaFor("2024-05-01"), bodyFor("2024-05-01"));
    archiveDay(a, out, metaFor("2024-05-02"), bodyFor("2024-05-02"));
    syncArchive(a, out);
  }
  const fs::path seg = segmentFiles(dir).at(0);
  auto whole = readWholeFile(seg.string());
  ASSERT_TRUE(whole.has_value());
  const std::size_t second =
      findArchived(dir, [](const archivedMeta& m) { return m.Day == "2024-05-02"; }).at(0).Offset;
  for (std::size_t cut = second; cut < whole->size(); ++cut) {
    std::ofstream(seg, std::ios::binary | std::ios::trunc)
        .write(whole->data(), static_cast<std::streamsize>(cut));
    ASSERT_EQ(daysIn(dir), std::vector<std::string>{"2024-05-01"}) << "cut at " << cut;
  }
  // A flipped byte in the second record's data fails its check.
  std::string flipped = *whole;
  flipped[flipped.size() - 3] ^= 0x20;
  ASSERT_TRUE(replaceFile(seg.string(), flipped).empty());
  EXPECT_EQ(daysIn(dir), std::vector<std::string>{"2024-05-01"});
  // A later run starts its own segment: a torn one never has records after its tear.
  {
    witnessArchive a = newArchive(dir, 1);
    archiveDay(a, out, metaFor("2024-05-03"), bodyFor("2024-05-03"));
    syncArchive(a, out);
  }
  EXPECT_EQ(daysIn(dir), (std::vector<std::string>{"2024-05-01", "2024-05-03"}));
}

TEST(Archive, StopsAddingAtItsLimitSaysSoOnceAndKeepsWhatItHas) {
  scopedTempDir tmp;
  const std::string dir = (tmp.path / "a").string();
  outputSink out;
  std::string console;
  out.captured = &console;
  const std::size_t one = archiveFrame(metaFor("2024-05-01"), bodyFor("2024-05-01")).size();
  {
    witnessArchive a = newArchive(dir, 1);
    a.Limit = 2 * one + one / 2;
    for (const char* d : {"2024-05-01", "2024-05-02", "2024-05-03", "2024-05-04"})
      archiveDay(a, out, metaFor(d), bodyFor(d));
    // A smaller record would fit, but a full archive adds nothing more this run.
    archiveDay(a, out, metaFor("x"), "{}");
    syncArchive(a, out);
  }
  EXPECT_EQ(daysIn(dir), (std::vector<std::string>{"2024-05-01", "2024-05-02"}));
  EXPECT_EQ(console, "\x1b[2m  见证存档已满(上限 0 MB),已存的记录保留,本次运行不再新增\x1b[0m\n");
  {
    // The next run counts what is on disk and is full at once.
    witnessArchive a = newArchive(dir, 1);
    a.Limit = 2 * one + one / 2;
    console.clear();
    archiveDay(a, out, metaFor("2024-05-03"), bodyFor("2024-05-03"));
    syncArchive(a, out);
    EXPECT_NE(console, "");
  }
  EXPECT_EQ(daysIn(dir).size(), 2u);
  // Off: nothing is written, not even the folder.
  const std::string off = (tmp.path / "off").string();
  witnessArchive a = newArchive(off, 0);
  archiveDay(a, out, metaFor("2024-05-01"), bodyFor("2024-05-01"));
  syncArchive(a, out);
  EXPECT_FALSE(fs::exists(off));
}

}  // namespace
}  // namespace witness

#include "witness/core/evidence/evidence_plan.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

TEST(EvidencePlan, OnlyTheNodesOwnFolderNamesCount) {
  for (const char* name : {"20240505-101500", "20240505-101500-2", "20240505-101500-1000"})
    EXPECT_TRUE(isEvidenceFolderName(name)) << name;
  for (const char* name : {"", "big", "2000-1", "20240505-10150", "20240505_101500",
                           "20240505-101500-", "20240505-101500-x", "20240505-101500.partial",
                           ".20240505-101500.partial", "2024050a-101500", "my 20240505-101500"})
    EXPECT_FALSE(isEvidenceFolderName(name)) << name;
}

// The once-a-day rule sees kinds and days: a failure text that changes from
// round to round, or a fetch failure that comes and goes, is the same finding.
TEST(EvidencePlan, TheSameFindingsAreSavedOncePerLocalDate) {
  std::vector<problem> first = {{problemKind::changed, "2024-05-01", {}},
                                {problemKind::row, "2024-05-02", "商家行 A: 净额恒等式不成立"},
                                {problemKind::dayFetchFailed, "2024-05-03", "GET x: timeout"}};
  std::vector<problem> later = {{problemKind::row, "2024-05-02", "商家行 B: 净额恒等式不成立"},
                                {problemKind::changed, "2024-05-01", {}},
                                {problemKind::dayFetchFailed, "2024-05-04", "HTTP 500"}};
  std::vector<savedFinding> saved = {{"20240601-235900", findingKeys(first)}};
  saved = decodeSavedFindings(encodeSavedFindings(saved));  // as read back from disk
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].Keys, findingKeys(first));

  EXPECT_EQ(savedOnDate(saved, "20240601", findingKeys(later)), &saved[0]);
  // Fewer findings are held too; a new day or kind is not; nor another date.
  EXPECT_NE(savedOnDate(saved, "20240601", findingKeys({first[0]})), nullptr);
  EXPECT_EQ(
      savedOnDate(saved, "20240601", findingKeys({{problemKind::vanished, "2024-05-01", {}}})),
      nullptr);
  EXPECT_EQ(savedOnDate(saved, "20240601", findingKeys({{problemKind::row, "2024-05-09", "x"}})),
            nullptr);
  EXPECT_EQ(savedOnDate(saved, "20240602", findingKeys(later)), nullptr);
  // Nothing about the ledger: nothing to look up.
  EXPECT_EQ(savedOnDate(saved, "20240601", findingKeys({first[2]})), nullptr);

  for (const char* broken : {"", "[]", "{\"saved\":3}", "{\"saved\":[{\"folder\":1}]"})
    EXPECT_TRUE(decodeSavedFindings(broken).empty()) << broken;
}

TEST(EvidencePlan, TheSmallestRecordsFillTheRoom) {
  const struct {
    std::vector<std::uint64_t> sizes;
    std::uint64_t room;
    std::vector<bool> fits;
  } cases[] = {
      {{10, 20, 30}, 100, {true, true, true}},
      {{300, 10, 200, 20}, 250, {false, true, true, true}},
      {{300, 10, 200, 20}, 29, {false, true, false, false}},
      {{5, 5, 5}, 10, {true, true, false}},  // the earlier of equal sizes first
      {{5}, 0, {false}},
      {{}, 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(recordsThatFit(c.sizes, c.room), c.fits) << c.room;
}

}  // namespace
}  // namespace witness

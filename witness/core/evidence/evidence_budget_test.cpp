/*
 * Checks how the evidence folder's planner spends a limited number of bytes: which responses it
 * saves, under which names, and what it writes about those it leaves out. Helpers build kept
 * responses with chosen sizes, and a search finds the smallest room that yields a plan. Expected
 * results are then offsets from that room, so they do not depend on how long the folder's own
 * texts are.
 */
#include "witness/core/evidence/evidence_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace witness {
namespace {

// The size is read before the body is moved from, since the length of a moved-from string cannot
// be relied on.
keptResponse page(std::string body) {
  keptResponse k;
  k.Info = {"http://u:secret@h/ledger/anchors?after=", 200, "", 1714903200};
  k.Kind = "listing";
  k.Size = k.Stored = body.size();
  k.Body = std::move(body);
  return k;
}

// The original size is three times the stored one, so mixing them up shows: 300 stored bytes must
// be reported as 900. Above 100 stored bytes the record counts as gzipped and its file name ends
// in .gz. The body stays empty.
keptResponse day(std::string name, std::uint64_t stored, std::string lost = {}) {
  keptResponse k;
  k.Info = {"http://u:secret@h/ledger/days/" + name, 200, "", 1714903200};
  k.Kind = "day";
  k.Day = std::move(name);
  k.Size = stored * 3;
  k.Stored = stored;
  k.Gzipped = stored > 100;
  k.Sha256 = std::string(64, 'a');
  k.Lost = std::move(lost);
  return k;
}

// 1714903200 is 2024-05-05 10:00:00 UTC; the local time beside it is 12:00:00 with an offset of
// 7200 seconds, hence UTC+02:00 below.
const evidenceContext kContext{"http://u:secret@h", {2024, 5, 5, 12, 0, 0, 7200}, 1714903200};
const std::vector<problem> kProblems = {{problemKind::row, "2024-05-01", "商家行 A: 净额恒等式不成立"}};

// The smallest room in which a plan exists at all.
std::uint64_t leastRoom(const std::vector<keptResponse>& responses, const evidenceBudget& b) {
  evidenceBudget at = b;
  // Bisection needs every room above a sufficient one to be sufficient too. The upper end is never
  // tried: if nothing below it worked, 2^30 would come back.
  std::uint64_t lo = 0, hi = std::uint64_t{1} << 30;
  while (lo < hi) {
    at.Room = lo + (hi - lo) / 2;
    if (planEvidenceFolder(kContext, kProblems, responses, at)) {
      hi = at.Room;
    } else {
      lo = at.Room + 1;
    }
  }
  return lo;
}

std::vector<std::string> filesOf(const folderPlan& p) {
  std::vector<std::string> out;
  for (const savedResponse& e : p.Entries) out.push_back(e.File);
  return out;
}

// Pages are always saved and a record whose bytes were lost never; the day
// records fill the room that is left, smallest first, and each one left out
// is named in finding.txt with its size, digest, URL and why.
TEST(EvidenceBudget, DayRecordsFillTheRoomLeftSmallestFirst) {
  const std::vector<keptResponse> responses = {page("[]"), day("2024-05-01", 300),
                                               day("2024-05-02", 50), day("2024-05-03", 0, "暂存失败(x)"),
                                               day("2024-05-04", 120)};
  evidenceBudget b{0, 1000, {}};
  const std::uint64_t least = leastRoom(responses, b);
  // By stored size the order is 50, 120, 300 (positions 2, 4, 1), so the steps lie at 50, 170 and
  // 470 bytes, each also tried one byte short. Files are numbered in response order, not filling
  // order: the 300-byte record enters last yet becomes day-001.
  struct {
    std::uint64_t room;
    std::vector<std::string> files;
    std::vector<std::size_t> from;
  } cases[] = {
      {least, {"listing-001.json"}, {0}},
      {least + 49, {"listing-001.json"}, {0}},
      {least + 50, {"listing-001.json", "day-001.json"}, {0, 2}},
      {least + 169, {"listing-001.json", "day-001.json"}, {0, 2}},
      {least + 170, {"listing-001.json", "day-001.json", "day-002.json.gz"}, {0, 2, 4}},
      {least + 469, {"listing-001.json", "day-001.json", "day-002.json.gz"}, {0, 2, 4}},
      {least + 470,
       {"listing-001.json", "day-001.json.gz", "day-002.json", "day-003.json.gz"},
       {0, 1, 2, 4}},
  };
  for (const auto& c : cases) {
    b.Room = c.room;
    auto plan = planEvidenceFolder(kContext, kProblems, responses, b);
    ASSERT_TRUE(plan.has_value()) << c.room - least;
    EXPECT_EQ(filesOf(*plan), c.files) << c.room - least;
    EXPECT_EQ(plan->From, c.from) << c.room - least;
    // The lost record at position 3 has no file in any case, so even the largest room leaves one
    // omission.
    EXPECT_EQ(plan->Omitted.size(), 5 - c.files.size()) << c.room - least;
    EXPECT_EQ(plan->Finding, evidenceFindingText(kContext, kProblems, plan->Omitted));
  }
  b.Room = least - 1;
  EXPECT_FALSE(planEvidenceFolder(kContext, kProblems, responses, b).has_value());

  b.Room = least;
  auto plan = planEvidenceFolder(kContext, kProblems, responses, b);
  ASSERT_TRUE(plan.has_value());
  // Omissions keep response order. The size told is the original 900 bytes, not the 300 stored,
  // and the URL's user and password are masked.
  EXPECT_EQ(plan->Omitted[0], "  2024-05-01 · 900 字节 bytes · SHA-256 " + std::string(64, 'a') +
                                  " · http://u:***@h/ledger/days/2024-05-01 · " +
                                  std::string(kPastLimit));
  EXPECT_TRUE(plan->Omitted[2].ends_with(" · 暂存失败(x)")) << plan->Omitted[2];
  EXPECT_EQ(plan->Entries[0].URL, "http://u:***@h/ledger/anchors?after=");
  EXPECT_EQ(plan->Entries[0].Arrived, "2024-05-05T10:00:00Z");
  EXPECT_NE(plan->Finding.find("未保存的日记录 / day records left out (4)"), std::string::npos);
  EXPECT_NE(plan->Finding.find("时间 / time: 2024-05-05 12:00:00 本地 local (UTC+02:00)"),
            std::string::npos)
      << plan->Finding;
  // What the rest of the folder takes counts against the same room.
  b.FixedBytes += 1;
  EXPECT_FALSE(planEvidenceFolder(kContext, kProblems, responses, b).has_value());
}

// A day record that a compared day's current record shares is saved whatever
// the room, as the pages are; a refusal's few bytes too.
TEST(EvidenceBudget, SharedRecordsAndRefusalsAreAlwaysSaved) {
  keptResponse refusal = day("2024-05-03", 20);
  refusal.Kind = "refusal";
  const std::vector<keptResponse> responses = {page("[]"), day("2024-05-01", 300),
                                               day("2024-05-02", 50), refusal};
  // The flags go by position in the responses: the 300-byte record is the shared one.
  evidenceBudget b{0, 0, {false, true, false, false}};
  b.Room = leastRoom(responses, b);
  auto plan = planEvidenceFolder(kContext, kProblems, responses, b);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(filesOf(*plan),
            (std::vector<std::string>{"listing-001.json", "day-001.json.gz", "refusal-001.txt"}));
  EXPECT_EQ(plan->Omitted.size(), 1u);
  // Without the share, the smaller record comes first.
  b.Shared.clear();
  // This is 50 bytes more than sufficed with the larger record saved, yet the 50-byte one now goes
  // in first and the larger no longer fits.
  b.Room += 50;
  plan = planEvidenceFolder(kContext, kProblems, responses, b);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(filesOf(*plan),
            (std::vector<std::string>{"listing-001.json", "day-001.json", "refusal-001.txt"}));
}

}  // namespace
}  // namespace witness

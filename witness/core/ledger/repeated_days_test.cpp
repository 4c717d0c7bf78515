/*
 * Checks which days a listing repeats and how a repeated entry is judged from the check of an
 * earlier one, with made-up digests of 64 equal characters.
 */
#include "witness/core/ledger/repeated_days.h"

#include <gtest/gtest.h>

#include "witness/core/crypto/digest.h"

namespace witness {
namespace {

TEST(RepeatedDays, OnlyAListingOutOfOrderRepeatsDays) {
  const std::vector<listedChain> listed = {{"d1", "a"}, {"d2", "b"}, {"d1", "c"}, {"d3", "d"},
                                           {"d1", "e"}};
  EXPECT_EQ(repeatedDays(listed, false), (std::unordered_set<std::string_view>{"d1"}));
  EXPECT_TRUE(repeatedDays({{"d1", "a"}, {"d2", "b"}}, false).empty());
  // The same listing gives nothing when declared ascending, as the flag alone decides and the
  // entries are not read.
  EXPECT_TRUE(repeatedDays(listed, true).empty());
}

// The repeat holds where its listed value is the digest chained from the
// value before it, and then keeps the rows the record showed.
TEST(RepeatedDays, ARepeatIsCheckedFromTheValueBeforeIt) {
  dayCheck first;
  // Digest and PayloadHash agree, so the listed chain value alone decides whether a repeat holds.
  first.Digest = first.PayloadHash = std::string(64, 'd');
  first.Previous = std::string(kInitialChainValue);
  first.Chain = chainValue(first.Previous, first.Digest);
  first.Holds = true;
  first.RowProblems = {rowProblem{rowKind::merchant, rowRule::identity, "7", ""}};
  first.RowCounts = {1, 0, 0};
  const std::string before(64, 'b');
  const std::string chained = chainValue(before, first.Digest);
  dayCheck same = repeatCheck(first, {"d1", chained}, before);
  EXPECT_TRUE(same.Holds);
  EXPECT_EQ(same.Previous, before);
  EXPECT_EQ(same.Chain, chained);
  EXPECT_EQ(same.RowProblems, first.RowProblems);
  // Only the listed value differs, so Chain is still the computed one while the row results are
  // emptied.
  dayCheck other = repeatCheck(first, {"d1", std::string(64, 'e')}, before);
  EXPECT_FALSE(other.Holds);
  EXPECT_EQ(other.Chain, chained);
  EXPECT_TRUE(other.RowProblems.empty());
  EXPECT_EQ(other.RowCounts, (std::array<std::size_t, 3>{}));
}

}  // namespace
}  // namespace witness

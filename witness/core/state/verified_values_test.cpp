#include "witness/core/state/verified_values.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

TEST(VerifiedValues, AValueCountsOnlyWhileItIsTheListedOne) {
  verifiedValues v;
  const rowProblem broken{rowKind::merchant, rowRule::identity, "7", ""};
  recordVerified(v, "d2", "c2", {broken});
  recordVerified(v, "d3", "c3", {});
  ASSERT_NE(verifiedAs(v, "d2", "c2"), nullptr);
  EXPECT_EQ(verifiedAs(v, "d2", "c2")->RowProblems, std::vector<rowProblem>{broken});
  EXPECT_EQ(verifiedAs(v, "d2", "other"), nullptr);
  EXPECT_EQ(verifiedAs(v, "d9", "c2"), nullptr);
  // Verified again with another value: the new one counts.
  recordVerified(v, "d2", "c2b", {});
  EXPECT_EQ(verifiedAs(v, "d2", "c2"), nullptr);
  EXPECT_TRUE(verifiedAs(v, "d2", "c2b")->RowProblems.empty());

  // Only what the listing shows with its verified value is kept.
  keepListed(v, {{"d1", "c1"}, {"d2", "c2b"}, {"d3", "changed"}});
  EXPECT_EQ(v.size(), 1u);
  EXPECT_NE(verifiedAs(v, "d2", "c2b"), nullptr);
  keepListed(v, {});
  EXPECT_TRUE(v.empty());
}

}  // namespace
}  // namespace witness

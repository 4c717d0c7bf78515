#include "witness/core/ledger/withheld_day.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

// A refusal is shown as a failed fetch for two rounds and is the finding
// from the third on; a record that is no usable one is the finding at once;
// the machine's own failure never counts.
TEST(WithheldDay, TheRoundsThatMakeAFinding) {
  struct step {
    const char* day;
    dayFault fault;
    withheldVerdict want;
  };
  const step steps[] = {
      {"d5", dayFault::refused, {false, 1}},
      {"d5", dayFault::local, {false, 1}},  // counts nothing, ends nothing
      {"d5", dayFault::refused, {false, 2}},
      {"d5", dayFault::refused, {true, 3}},
      {"d5", dayFault::refused, {true, 4}},
      {"d6", dayFault::refused, {false, 1}},  // another day starts afresh
      {"d6", dayFault::unusable, {true, 2}},
      {"d7", dayFault::unusable, {true, 1}},
  };
  withheldCount c;
  for (const step& s : steps) {
    SCOPED_TRACE(s.day);
    EXPECT_EQ(countWithheld(c, s.day, s.fault), s.want);
  }
  EXPECT_EQ(c, (withheldCount{"d7", 1}));
  // Given, or a listing walked to its end: the count ends.
  dayGiven(c, "d6");
  EXPECT_EQ(c.Rounds, 1);
  dayGiven(c, "d7");
  EXPECT_EQ(c, withheldCount{});
  countWithheld(c, "d8", dayFault::refused);
  listingWalked(c);
  EXPECT_EQ(c, withheldCount{});
}

TEST(WithheldDay, TheFindingsDetail) {
  EXPECT_EQ(withheldDetail({true, 3}, dayFault::refused, "GET http://h/ledger/days/d: HTTP 404"),
            "连续 3 轮拿不出记录: GET http://h/ledger/days/d: HTTP 404");
  EXPECT_EQ(withheldDetail({true, 1}, dayFault::unusable, "GET u: body too large"),
            "拿不出可用的记录: GET u: body too large");
  EXPECT_EQ(withheldDetail({true, 4}, dayFault::unusable, "GET u: body too large"),
            "连续 4 轮拿不出记录: GET u: body too large");
}

}  // namespace
}  // namespace witness

#include "witness/core/requests/shared_limit.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

using ids = std::vector<std::size_t>;

TEST(SharedLimit, ARequestAloneHasItsWholeLimitOnThePlainClock) {
  sharedLimit s = newSharedLimit(30000);
  startShare(s, 7, 1000);
  EXPECT_EQ(shareDeadline(s, 7, 1000), 31000);
  EXPECT_EQ(shareDeadline(s, 7, 20000), 31000);
  EXPECT_EQ(sharesPast(s, 30999), ids{});
  EXPECT_EQ(sharesPast(s, 31000), ids{7});
  EXPECT_EQ(shareDeadline(s, 7, 40000), 40000);
}

// Four days through one slow link: each takes four times as long as alone,
// and none passes its limit while its share has not.
TEST(SharedLimit, RequestsUnderWayTogetherEachRunAtTheirShare) {
  sharedLimit s = newSharedLimit(30000);
  for (std::size_t id = 0; id < 4; ++id) startShare(s, id, 0);
  EXPECT_EQ(nextShareDeadline(s, 0), 120000);
  EXPECT_EQ(sharesPast(s, 119999), ids{});
  // One ends after 32 s (8 s of its own): the three left have 22 s each.
  endShare(s, 2, 32000);
  EXPECT_DOUBLE_EQ(shareUsed(s, 0, 32000), 8000);
  EXPECT_EQ(shareDeadline(s, 0, 32000), 32000 + 3 * 22000);
  // A fifth starts: four share again.
  startShare(s, 4, 40000);
  EXPECT_EQ(shareDeadline(s, 4, 40000), 40000 + 4 * 30000);
  // 0 used 8 s, then 8 s / 3 more: 19,333.3 ms left, four times over, rounded up.
  EXPECT_EQ(shareDeadline(s, 0, 40000), 40000 + 77334);
  EXPECT_EQ(nextShareDeadline(s, 40000), shareDeadline(s, 0, 40000));
}

// Requests that start apart: the time of each is its own while alone and
// split while together; a request that ends gives its share back at once.
TEST(SharedLimit, SharesFollowEachStartAndEnd) {
  sharedLimit s = newSharedLimit(3000);
  startShare(s, 1, 0);
  startShare(s, 2, 1000);  // 1 has used 1000
  EXPECT_EQ(shareDeadline(s, 1, 1000), 1000 + 2 * 2000);
  EXPECT_EQ(shareDeadline(s, 2, 1000), 1000 + 2 * 3000);
  EXPECT_EQ(sharesPast(s, 5000), ids{1});
  endShare(s, 1, 5000);
  EXPECT_DOUBLE_EQ(shareUsed(s, 2, 5000), 2000);
  EXPECT_EQ(shareDeadline(s, 2, 5000), 6000);
  endShare(s, 9, 5500);  // not under way: nothing changes
  EXPECT_EQ(shareDeadline(s, 2, 5500), 6000);
  endShare(s, 2, 6000);
  EXPECT_EQ(nextShareDeadline(s, 6000), -1);
}

// However the shares go, the requests take together no more wall time than
// their limits one after the other.
TEST(SharedLimit, TheWallTimeOfTheSharesNeverPassesTheirLimitsInTurn) {
  sharedLimit s = newSharedLimit(1000);
  std::int64_t now = 0;
  std::size_t next = 0, ended = 0;
  for (; next < 3; ++next) startShare(s, next, now);
  while (!s.Under.empty()) {
    now = nextShareDeadline(s, now);
    for (std::size_t id : sharesPast(s, now)) {
      endShare(s, id, now);
      ++ended;
      if (next < 10) startShare(s, next++, now);
    }
  }
  EXPECT_EQ(ended, 10u);
  EXPECT_LE(now, 10 * 1000 + 10);  // a millisecond of rounding at most per deadline
}

}  // namespace
}  // namespace witness

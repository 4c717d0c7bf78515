/*
 * Checks the quota through its public functions with fixed times, so no test depends on the clock.
 * Each test has its own addressQuota and therefore starts from an empty table.
 */
#include "witness/board/address_quota.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

// 1800000000 lies 28800 s into its day, so this is 1799971200 + 43200 = 1800014400, exactly noon
// UTC.
constexpr std::int64_t kNoon = 1800000000 - 1800000000 % 86400 + 43200;

TEST(addressQuota, FiveNewKeysAnAddressADayThenNoneUntilTheNextDay) {
  addressQuota q;
  q.Limit = 5;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(takeNewKey(q, "192.0.2.7", kNoon)) << i;
  EXPECT_FALSE(takeNewKey(q, "192.0.2.7", kNoon));
  EXPECT_TRUE(takeNewKey(q, "192.0.2.8", kNoon));  // another address
  returnNewKey(q, "192.0.2.7", kNoon);             // a post that brought no new key
  // The returned key can be taken once more and no further: the count went 5, 4, 5.
  EXPECT_TRUE(takeNewKey(q, "192.0.2.7", kNoon));
  EXPECT_FALSE(takeNewKey(q, "192.0.2.7", kNoon));
  EXPECT_EQ(secondsToNextDay(kNoon), 43200);
  // Noon plus 43200 s is midnight itself, the first second that belongs to the next day.
  EXPECT_TRUE(takeNewKey(q, "192.0.2.7", kNoon + 43200));  // a new UTC day
}

TEST(addressQuota, AnIPv6ClientIsCountedByItsNetworkAndAMappedIPv4AsIPv4) {
  addressQuota q;
  q.Limit = 2;
  EXPECT_TRUE(takeNewKey(q, "2001:db8:1:2::1", kNoon));
  EXPECT_TRUE(takeNewKey(q, "2001:db8:1:2:ffff::9", kNoon));
  // All three addresses share the first 8 bytes 2001:db8:1:2, so this is the third take from a
  // limit of 2.
  EXPECT_FALSE(takeNewKey(q, "2001:db8:1:2:abcd::", kNoon));  // the same /64
  EXPECT_TRUE(takeNewKey(q, "2001:db8:1:3::1", kNoon));
  // Both forms give the byte 4 and the same 4 address bytes, so a client cannot double its share
  // by switching form.
  EXPECT_EQ(addressBucket("::ffff:192.0.2.7"), addressBucket("192.0.2.7"));
  EXPECT_NE(addressBucket("192.0.2.7"), addressBucket("192.0.2.8"));
  EXPECT_EQ(addressBucket("unknown"), "tunknown");
}

TEST(addressQuota, NoLimitTakesEveryKey) {
  addressQuota q;
  q.Limit = 0;
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(takeNewKey(q, "192.0.2.7", kNoon));
  EXPECT_TRUE(q.Counts.empty());  // nothing is even counted
}

}  // namespace
}  // namespace witness

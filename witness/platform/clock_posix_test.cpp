#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "witness/platform/clock.h"

namespace witness {
namespace {

// Sets TZ for the life of the object and restores the previous value.
struct scopedTimeZone {
  // Empty when TZ was unset, which the destructor restores differently from a TZ set to empty
  // text.
  std::optional<std::string> old;
  explicit scopedTimeZone(const char* tz) {
    // Copied before setenv, which may invalidate the pointer.
    if (const char* v = std::getenv("TZ")) old = v;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~scopedTimeZone() {
    if (old) {
      ::setenv("TZ", old->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
};

TEST(LocalAt, FollowsTheZoneRulesWithTheirOffset) {
  // 2024-02-29 23:59:30 UTC.
  const std::int64_t t = 1709251170;
  // POSIX zone texts count west of UTC as positive, so CST-8 is eight hours ahead: 23:59:30 on 29
  // February becomes 07:59:30 on 1 March.
  struct {
    const char* tz;
    localTime want;
  } cases[] = {
      {"UTC0", {2024, 2, 29, 23, 59, 30, 0}},
      {"CST-8", {2024, 3, 1, 7, 59, 30, 8 * 3600}},
      {"<-0530>5:30", {2024, 2, 29, 18, 29, 30, -(5 * 3600 + 30 * 60)}},
  };
  for (const auto& tc : cases) {
    // Built anew in each pass, so every case starts from the original zone.
    scopedTimeZone zone(tc.tz);
    localTime got = localAt(t);
    EXPECT_EQ(got.year, tc.want.year) << tc.tz;
    EXPECT_EQ(got.month, tc.want.month) << tc.tz;
    EXPECT_EQ(got.day, tc.want.day) << tc.tz;
    EXPECT_EQ(got.hour, tc.want.hour) << tc.tz;
    EXPECT_EQ(got.minute, tc.want.minute) << tc.tz;
    EXPECT_EQ(got.second, tc.want.second) << tc.tz;
    EXPECT_EQ(got.utcOffsetSeconds, tc.want.utcOffsetSeconds) << tc.tz;
  }
}

TEST(UnixNow, AgreesWithTheSystemClock) {
  std::int64_t before = static_cast<std::int64_t>(::time(nullptr));
  std::int64_t now = unixNow();
  std::int64_t after = static_cast<std::int64_t>(::time(nullptr));
  EXPECT_LE(before, now);
  // time() may read a coarser clock, a tick behind at a second's turn.
  EXPECT_LE(now, after + 1);
}

}  // namespace
}  // namespace witness

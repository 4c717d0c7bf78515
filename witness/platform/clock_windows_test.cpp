#include <gtest/gtest.h>

#include <ctime>

#include "witness/platform/clock.h"

namespace witness {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = static_cast<int>(y - era * 400);
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

TEST(WindowsClock, LocalFieldsMinusTheOffsetGiveTheInstantBack) {
  // Instants in winter and summer and around the turn of a year, so a zone
  // with daylight saving is checked on both sides.
  for (std::int64_t t : {0LL, 1704067199LL, 1704067200LL, 1719835200LL, 1735689599LL, 4102444800LL}) {
    localTime lt = localAt(t);
    std::int64_t asUtc = daysFromCivil(lt.year, lt.month, lt.day) * 86400 + lt.hour * 3600 +
                         lt.minute * 60 + lt.second;
    EXPECT_EQ(asUtc - lt.utcOffsetSeconds, t) << t;
    EXPECT_LE(lt.utcOffsetSeconds, 14 * 3600);
    EXPECT_GE(lt.utcOffsetSeconds, -12 * 3600);
  }
}

TEST(WindowsClock, NowIsTheSystemTime) {
  std::int64_t crt = static_cast<std::int64_t>(std::time(nullptr));
  std::int64_t now = unixNow();
  EXPECT_LE(now - crt, 2);
  EXPECT_GE(now - crt, -2);
}

}  // namespace
}  // namespace witness

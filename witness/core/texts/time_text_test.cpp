#include "witness/core/texts/time_text.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

TEST(TimeText, EveryFormFromOneRecord) {
  localTime t{2024, 5, 4, 7, 8, 9, 28800};
  EXPECT_EQ(dateTimeText(t), "2024-05-04 07:08:09");
  EXPECT_EQ(compactStamp(t), "20240504-070809");
  EXPECT_EQ(clockOf(t, true), "07:08:09");
  EXPECT_EQ(clockOf(t, false), "07:08");
}

TEST(TimeText, UtcOfUnixTimes) {
  EXPECT_EQ(utcText(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utcText(951825600), "2000-02-29T12:00:00Z");
  EXPECT_EQ(utcClockText(4102444799), "2099-12-31 23:59:59");
  EXPECT_EQ(utcText(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(utcText(253402300799), "9999-12-31T23:59:59Z");
}

}  // namespace
}  // namespace witness

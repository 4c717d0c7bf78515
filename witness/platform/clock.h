// Wall clock, local time with its offset from UTC, and sleeping.
#pragma once

#include <cstdint>

namespace witness {

struct localTime {
  int year = 1970, month = 1, day = 1;  // month 1..12
  int hour = 0, minute = 0, second = 0;
  long utcOffsetSeconds = 0;  // east of UTC is positive
};

// Seconds since the Unix epoch.
std::int64_t unixNow();

// Local calendar time at the given instant by the system's time-zone rules.
localTime localAt(std::int64_t unixSeconds);

void sleepSeconds(int seconds);

// Milliseconds of a clock that only moves forward and stands still while the
// computer sleeps; its zero is arbitrary.
std::int64_t monotonicMillis();

}  // namespace witness

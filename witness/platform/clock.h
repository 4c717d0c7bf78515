// Wall clock, local time with its offset from UTC, and sleeping.
#pragma once

#include <cstdint>

#include "witness/core/texts/time_text.h"

namespace witness {

// Seconds since the Unix epoch.
std::int64_t unixNow();

// Local calendar time at the given instant by the system's time-zone rules.
localTime localAt(std::int64_t unixSeconds);

void sleepSeconds(int seconds);

// Milliseconds of a clock that only moves forward and stands still while the
// computer sleeps; its zero is arbitrary.
std::int64_t monotonicMillis();

}  // namespace witness

// Wall clock, local time with its offset from UTC, and sleeping.
#pragma once

#include <cstdint>

#include "witness/core/time_text.h"

namespace witness {

// Seconds since the Unix epoch.
std::int64_t unixNow();

// Local calendar time at the given instant by the system's time-zone rules.
localTime localAt(std::int64_t unixSeconds);

void sleepSeconds(int seconds);

}  // namespace witness

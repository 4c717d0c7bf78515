// Every time text the node writes, from one calendar record: the log's and
// the evidence's "YYYY-MM-DD HH:MM:SS", the console's "HH:MM:SS", the names
// of evidence folders and set-aside files "YYYYMMDD-HHMMSS", and UTC times.
// Pure: the local calendar time itself comes from the clock (platform).
#pragma once

#include <cstdint>
#include <string>

namespace witness {

struct localTime {
  int year = 1970, month = 1, day = 1;  // month 1..12
  int hour = 0, minute = 0, second = 0;
  long utcOffsetSeconds = 0;  // east of UTC is positive
};

// "YYYY-MM-DD HH:MM:SS".
std::string dateTimeText(const localTime& t);
// "YYYYMMDD-HHMMSS".
std::string compactStamp(const localTime& t);
// "HH:MM:SS", or "HH:MM" without seconds.
std::string clockOf(const localTime& t, bool withSeconds);

// The UTC calendar time of a Unix time (proleptic Gregorian).
localTime utcAt(std::int64_t unixSeconds);
// "YYYY-MM-DDTHH:MM:SSZ" of a Unix time, and "YYYY-MM-DD HH:MM:SS".
std::string utcText(std::int64_t unixSeconds);
std::string utcClockText(std::int64_t unixSeconds);

}  // namespace witness

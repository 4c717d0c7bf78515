// The clock on Windows: system time as Unix seconds, local time by the
// time-zone rules the system has for the year asked for, and sleeping.
#include <windows.h>

#include "witness/platform/clock.h"

namespace witness {
namespace {

// 100-nanosecond ticks between 1601-01-01 (the FILETIME epoch) and 1970-01-01.
constexpr std::int64_t kEpochTicks = 116444736000000000;
constexpr std::int64_t kTicksPerSecond = 10000000;

std::int64_t ticksOf(const FILETIME& ft) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                   ft.dwLowDateTime);
}

FILETIME fileTimeOf(std::int64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xffffffffu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  return ft;
}

localTime fromSystemTime(const SYSTEMTIME& st, long offsetSeconds) {
  localTime out;
  out.year = st.wYear;
  out.month = st.wMonth;
  out.day = st.wDay;
  out.hour = st.wHour;
  out.minute = st.wMinute;
  out.second = st.wSecond;
  out.utcOffsetSeconds = offsetSeconds;
  return out;
}

}  // namespace

std::int64_t unixNow() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return (ticksOf(ft) - kEpochTicks) / kTicksPerSecond;
}

// The offset is local minus UTC at that instant: the zone's rules for that
// year (daylight saving, historical changes) are applied. When the conversion
// fails the UTC time is returned with offset 0.
localTime localAt(std::int64_t unixSeconds) {
  const std::int64_t ticks = unixSeconds * kTicksPerSecond + kEpochTicks;
  FILETIME utcFt = fileTimeOf(ticks);
  SYSTEMTIME utc{};
  if (ticks < 0 || !FileTimeToSystemTime(&utcFt, &utc)) return localTime{};

  SYSTEMTIME local{};
  TIME_ZONE_INFORMATION zone{};
  bool converted = GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone) &&
                   SystemTimeToTzSpecificLocalTime(&zone, &utc, &local);
  if (!converted) converted = SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
  FILETIME localFt;
  if (!converted || !SystemTimeToFileTime(&local, &localFt)) return fromSystemTime(utc, 0);
  return fromSystemTime(local, static_cast<long>((ticksOf(localFt) - ticks) / kTicksPerSecond));
}

void sleepSeconds(int seconds) {
  while (seconds > 0) {
    const int part = seconds < 86400 ? seconds : 86400;
    Sleep(static_cast<DWORD>(part) * 1000u);
    seconds -= part;
  }
}

std::int64_t monotonicMillis() {
  // The unbiased interrupt time leaves out the time spent asleep or hibernating.
  ULONGLONG t = 0;
  QueryUnbiasedInterruptTime(&t);
  return static_cast<std::int64_t>(t / 10000);
}

}  // namespace witness

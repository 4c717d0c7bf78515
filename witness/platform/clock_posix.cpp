/*
 * Takes calendar time from the realtime clock, and sleeping and elapsed milliseconds from the
 * monotonic one, so setting the system's date neither stretches a sleep nor moves monotonicMillis.
 */
#include <time.h>

#include <cerrno>

#include "witness/platform/clock.h"

namespace witness {

std::int64_t unixNow() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec);
}

localTime localAt(std::int64_t unixSeconds) {
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm {};
  localTime out;
  // On failure the caller gets a localTime with its default values.
  if (::localtime_r(&t, &tm) == nullptr) return out;
  // tm counts years from 1900 and months from 0: 124 and 1 mean February 2024.
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.utcOffsetSeconds = tm.tm_gmtoff;
  return out;
}

void sleepSeconds(int seconds) {
  if (seconds <= 0) return;
  // Sleep until an absolute deadline so that interruptions do not stretch it.
  struct timespec deadline {};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += seconds;
  // The error is the return value, not errno.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

std::int64_t monotonicMillis() {
  // CLOCK_MONOTONIC stands still during suspend on Linux.
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // 2 s and 345678901 ns give 2345.
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace witness

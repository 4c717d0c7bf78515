#include "witness/core/texts/time_text.h"

namespace witness {
namespace {

void two(std::string& s, int v) {
  s += static_cast<char>('0' + v / 10 % 10);
  s += static_cast<char>('0' + v % 10);
}

void date(std::string& s, const localTime& t, const char* sep) {
  two(s, t.year / 100);
  two(s, t.year);
  s += sep;
  two(s, t.month);
  s += sep;
  two(s, t.day);
}

void clock(std::string& s, const localTime& t, const char* sep, bool withSeconds = true) {
  two(s, t.hour);
  s += sep;
  two(s, t.minute);
  if (!withSeconds) return;
  s += sep;
  two(s, t.second);
}

}  // namespace

std::string dateTimeText(const localTime& t) {
  std::string s;
  date(s, t, "-");
  s += ' ';
  clock(s, t, ":");
  return s;
}

std::string compactStamp(const localTime& t) {
  std::string s;
  date(s, t, "");
  s += '-';
  clock(s, t, "");
  return s;
}

std::string clockOf(const localTime& t, bool withSeconds) {
  std::string s;
  clock(s, t, ":", withSeconds);
  return s;
}

localTime utcAt(std::int64_t t) {
  std::int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  std::int64_t secs = t - days * 86400;
  // Civil date of a day count since 1970-01-01.
  std::int64_t z = days + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  localTime u;
  u.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  u.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  u.year = static_cast<int>(yoe + era * 400 + (u.month <= 2 ? 1 : 0));
  u.hour = static_cast<int>(secs / 3600);
  u.minute = static_cast<int>(secs / 60 % 60);
  u.second = static_cast<int>(secs % 60);
  return u;
}

std::string utcText(std::int64_t unixSeconds) {
  localTime u = utcAt(unixSeconds);
  std::string s;
  date(s, u, "-");
  s += 'T';
  clock(s, u, ":");
  return s + 'Z';
}

std::string utcClockText(std::int64_t unixSeconds) { return dateTimeText(utcAt(unixSeconds)); }

}  // namespace witness

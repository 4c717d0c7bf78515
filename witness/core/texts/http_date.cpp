#include "witness/core/texts/http_date.h"

#include "witness/core/texts/time_text.h"

namespace witness {
namespace {

constexpr std::string_view kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // 1970-01-01 was a Thursday
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void twoDigits(std::string& s, int n) {
  s += static_cast<char>('0' + n / 10 % 10);
  s += static_cast<char>('0' + n % 10);
}

std::int64_t dayNumber(std::int64_t unixSeconds) {
  return unixSeconds >= 0 ? unixSeconds / 86400 : (unixSeconds - 86399) / 86400;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The number of `width` digits at text[at], or -1.
int digits(std::string_view text, std::size_t at, std::size_t width) {
  int n = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

}  // namespace

std::string httpDateText(std::int64_t unixSeconds) {
  const localTime u = utcAt(unixSeconds);
  std::int64_t weekday = dayNumber(unixSeconds) % 7;
  if (weekday < 0) weekday += 7;
  std::string s(kDays[weekday]);
  s += ", ";
  twoDigits(s, u.day);
  s += ' ';
  s += kMonths[u.month - 1];
  s += ' ';
  s += std::to_string(u.year);
  s += ' ';
  twoDigits(s, u.hour);
  s += ':';
  twoDigits(s, u.minute);
  s += ':';
  twoDigits(s, u.second);
  return s + " GMT";
}

std::optional<std::int64_t> httpDateSeconds(std::string_view text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT": 29 bytes, every field at its place.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
    return std::nullopt;
  int month = 0;
  for (int i = 0; i < 12; ++i)
    if (text.substr(8, 3) == kMonths[i]) month = i + 1;
  const int day = digits(text, 5, 2), year = digits(text, 12, 4), hour = digits(text, 17, 2),
            minute = digits(text, 20, 2), second = digits(text, 23, 2);
  if (month == 0 || day < 1 || year < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 60)
    return std::nullopt;
  const std::int64_t days = daysFromCivil(year, month, day);
  const std::int64_t t = days * 86400 + hour * 3600 + minute * 60 + second;
  // A day past its month's end comes out as another date.
  if (utcAt(days * 86400).day != day || httpDateText(days * 86400).substr(0, 3) != text.substr(0, 3))
    return std::nullopt;
  return t;
}

}  // namespace witness

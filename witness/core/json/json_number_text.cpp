/*
 * Turns a double into number text: zeros and whole numbers up to 2^53 are written directly, while
 * any other value takes its shortest round-trip digits from std::to_chars and has them laid out
 * again, as a plain decimal or with an exponent. writeDouble writes at a raw pointer and relies on
 * its caller for room; writeNumberText asks for that room at the end of a string.
 */
#include "witness/core/json/json_number_text.h"

#include <charconv>
#include <cmath>

#include "witness/core/json/json_writer.h"

namespace witness {

char* writeDouble(char* p, double x) {
  if (x == 0) {
    if (std::signbit(x)) *p++ = '-';
    *p++ = '0';
    return p;
  }
  if (x < 0) {
    *p++ = '-';
    x = -x;
  }
  // A whole number up to 2^53 is its own shortest digit string.
  if (x <= kTwoTo53 && static_cast<double>(static_cast<std::uint64_t>(x)) == x)
    return writeUnsigned(p, static_cast<std::uint64_t>(x));

  // Shortest round-trip digits d1.d2...dn and exponent E, from the scientific form.
  char sci[40];
  char* sciEnd = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific).ptr;
  char digits[20];
  int n = 0;
  const char* q = sci;
  for (; *q != 'e'; ++q)
    if (*q != '.') digits[n++] = *q;
  ++q;
  // std::from_chars accepts no leading '+', so the sign is taken by hand first.
  bool negativeExponent = *q == '-';
  ++q;
  int e = 0;
  std::from_chars(q, sciEnd, e);
  if (negativeExponent) e = -e;

  if (x >= 1e-6 && x < 1e21) {
    if (e >= 0) {
      // No fraction is left: 12345678901234567890 has n = 17 and e = 19, so three zeros follow the
      // digits.
      if (n <= e + 1) {
        std::memcpy(p, digits, static_cast<std::size_t>(n));
        p += n;
        std::memset(p, '0', static_cast<std::size_t>(e + 1 - n));
        return p + (e + 1 - n);
      }
      std::memcpy(p, digits, static_cast<std::size_t>(e + 1));
      p += e + 1;
      *p++ = '.';
      std::memcpy(p, digits + e + 1, static_cast<std::size_t>(n - e - 1));
      return p + (n - e - 1);
    }
    *p++ = '0';
    *p++ = '.';
    // 0.00015 has e = -4, so three zeros stand before the 15.
    std::memset(p, '0', static_cast<std::size_t>(-e - 1));
    p += -e - 1;
    std::memcpy(p, digits, static_cast<std::size_t>(n));
    return p + n;
  }
  *p++ = digits[0];
  if (n > 1) {
    *p++ = '.';
    std::memcpy(p, digits + 1, static_cast<std::size_t>(n - 1));
    p += n - 1;
  }
  *p++ = 'e';
  *p++ = e < 0 ? '-' : '+';
  return writeUnsigned(p, static_cast<std::uint64_t>(e < 0 ? -e : e));
}

void writeNumberText(std::string& out, double x) {
  sink o = stringSink(out, 32);
  o.p = writeDouble(o.p, x);
  finishString(o);
}

}  // namespace witness

// The number text of the JSON writers: shortest round-trip digits in the
// layout writeNumberText (json_writer.h) describes, and the exact text of an
// integer literal. Pure: no I/O. Internal to witness/core: the integer fast
// path is inline.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "witness/core/json/json_sink.h"
#include "witness/core/json/json_value.h"

namespace witness {

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes v in decimal at p and returns the end. At most 20 bytes.
inline char* writeUnsigned(char* p, std::uint64_t v) {
  static constexpr std::array<std::uint64_t, 20> kPowers = [] {
    std::array<std::uint64_t, 20> t{};
    t[0] = 1;
    for (std::size_t k = 1; k < t.size(); ++k) t[k] = t[k - 1] * 10;
    return t;
  }();
  // log10 from the bit width, then corrected by one comparison.
  int t = (std::bit_width(v | 1) * 1233) >> 12;
  int digits = t + ((v | 1) >= kPowers[static_cast<std::size_t>(t)] ? 1 : 0);
  char* q = p + digits;
  while (v >= 100) {
    unsigned pair = static_cast<unsigned>(v % 100);
    v /= 100;
    q -= 2;
    std::memcpy(q, kDigitPairs + 2 * pair, 2);
  }
  if (v >= 10) {
    q -= 2;
    std::memcpy(q, kDigitPairs + 2 * v, 2);
  } else {
    *--q = static_cast<char>('0' + v);
  }
  return p + digits;
}

inline constexpr double kTwoTo53 = 9007199254740992.0;

// Writes the number text of x at p and returns the end. At most 32 bytes.
[[gnu::noinline]] char* writeDouble(char* p, double x);

// Writes the number held by node n.
// REQUIRES: 32 bytes of room.
inline void writeNumber(sink& o, const jsonNode& n) {
  if (n.flags & kExactInt) {
    auto v = static_cast<std::int64_t>(n.bits());
    std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    if (magnitude <= static_cast<std::uint64_t>(kTwoTo53)) {
      if (v < 0) *o.p++ = '-';
      o.p = writeUnsigned(o.p, magnitude);
      return;
    }
    o.p = writeDouble(o.p, static_cast<double>(v));
    return;
  }
  o.p = writeDouble(o.p, std::bit_cast<double>(n.bits()));
}

}  // namespace witness

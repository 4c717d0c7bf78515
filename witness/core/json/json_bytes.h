// Byte-level helpers shared by the JSON reader, the JSON writer and the state
// codec: the length of a UTF-8 sequence, the 16-byte scan for bytes a JSON
// string cannot copy as they are, and the 8-byte key prefix that orders object
// keys. Pure: no I/O. Internal to witness/core.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "witness/core/fast/simd16.h"

namespace witness {

// Length of the well-formed UTF-8 sequence (shortest form, no surrogates,
// nothing above U+10FFFF) that starts at p, whose byte is 0x80 or above; 0 when
// the bytes in [p, end) do not begin one.
inline int utf8Length(const char* p, const char* end) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  std::ptrdiff_t left = end - p;
  auto in = [&](std::ptrdiff_t i, unsigned lo, unsigned hi) {
    return i < left && u[i] >= lo && u[i] <= hi;
  };
  unsigned c = u[0];
  if (c >= 0xC2 && c <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
    unsigned hi = c == 0xED ? 0x9F : 0xBF;
    return in(1, lo, hi) && in(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned lo = c == 0xF0 ? 0x90 : 0x80;
    unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
    return in(1, lo, hi) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Lanes of b set where the byte is a quotation mark, a reverse solidus, below
// 0x20 or 0x80 and above: as signed bytes, both 0x00-0x1F and 0x80-0xFF
// compare below 0x20.
inline simd::bytes16 attentionBytes(simd::bytes16 b) {
  using namespace simd;
  return equal(b, splat16('"')) | equal(b, splat16('\\')) | lessSigned(b, splat16(0x20));
}

// Bit i is set when byte i of the 16 at s needs attention (attentionBytes).
inline unsigned attentionMask(const void* s) {
  return simd::lanes(attentionBytes(simd::load16(s)));
}

// The first byte in [p, end) that is a quotation mark, a reverse solidus,
// below 0x20 or 0x80 and above; end when there is none.
inline const char* scanAttention(const char* p, const char* end) {
  while (end - p >= 16) {
    if (unsigned mask = attentionMask(p); mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
  while (p < end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
    ++p;
  }
  return p;
}

// The first eight bytes of the key [s, s + n) as a big-endian number,
// zero-padded: comparing two prefixes orders the keys as comparing their first
// eight bytes does, a shorter key before its extensions. Bytes up to `limit`
// may be read (never used) beyond the key.
inline std::uint64_t keyPrefix(const char* s, std::size_t n, const char* limit) {
  std::uint64_t prefix = 0;
  if (limit - s >= 8) {
    std::memcpy(&prefix, s, 8);
    if constexpr (std::endian::native == std::endian::little) prefix = std::byteswap(prefix);
    if (n < 8) prefix &= n == 0 ? 0 : ~std::uint64_t{0} << (64 - 8 * n);
  } else {
    for (std::size_t k = 0; k < n && k < 8; ++k)
      prefix |= std::uint64_t{static_cast<unsigned char>(s[k])} << (56 - 8 * k);
  }
  return prefix;
}

}  // namespace witness

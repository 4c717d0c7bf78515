// Byte order and equality of texts, eight bytes at a time and without a
// library call: the comparisons made for every remembered day and every
// anchor of a listing, most of them between short texts. Pure: no I/O.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "witness/core/fast/simd16.h"

namespace witness {

namespace textOrderDetail {

inline std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace textOrderDetail

// Negative, zero or positive as a orders before, equal to or after b in byte
// order (bytes unsigned, a text before its extensions): the sign that
// std::string_view::compare gives.
inline int compareText(std::string_view a, std::string_view b) {
  using textOrderDetail::load8;
  auto order = [](std::uint64_t x, std::uint64_t y) {
    if constexpr (std::endian::native == std::endian::little) {
      x = std::byteswap(x);
      y = std::byteswap(y);
    }
    return x < y ? -1 : 1;
  };
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t x = load8(a.data() + i), y = load8(b.data() + i);
    if (x != y) return order(x, y);
  }
  // The last bytes: the eight that end the shorter length, overlapping bytes
  // already found equal, so their first difference is the texts' first.
  if (i < n && n >= 8) {
    const std::uint64_t x = load8(a.data() + n - 8), y = load8(b.data() + n - 8);
    if (x != y) return order(x, y);
    i = n;
  }
  for (; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// True when a and b hold the same bytes.
inline bool sameText(std::string_view a, std::string_view b) {
  using textOrderDetail::load8;
  if (a.size() != b.size()) return false;
  const std::size_t n = a.size();
  std::size_t i = 0;
  // Sixteen bytes at a time, such as the four blocks of a 64-digit chain value.
  if (n >= 16) {
    using namespace simd;
    bytes16 differ = zeros16();
    for (; i + 16 <= n; i += 16) differ = differ | (load16(a.data() + i) ^ load16(b.data() + i));
    if (i < n) differ = differ | (load16(a.data() + n - 16) ^ load16(b.data() + n - 16));
    return lanes(equal(differ, zeros16())) == 0xFFFF;
  }
  std::uint64_t differ = 0;
  for (; i + 8 <= n; i += 8) differ |= load8(a.data() + i) ^ load8(b.data() + i);
  // The last bytes: the eight that end both texts, overlapping those compared.
  if (i < n) {
    if (n >= 8) return differ == 0 && load8(a.data() + n - 8) == load8(b.data() + n - 8);
    for (; i < n; ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return differ == 0;
}

}  // namespace witness

// Operations on sixteen bytes at once, the only place in the program that
// names processor instructions: an SSE2 body (every x86-64 processor) and a
// portable body of plain loops that gives the same result, lane for lane.
// Code elsewhere is written once over `simd::`, which is the SSE2 body where
// the compiler offers SSE2 and the portable body otherwise, or everywhere
// when the build defines WITNESS_SIMD_PORTABLE (CMake: -DWITNESS_SIMD=OFF).
// The portable body is always compiled, so a test can hold the two against
// each other. Pure: no I/O.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(WITNESS_SIMD_PORTABLE) && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64))
#define WITNESS_SIMD_SSE2 1
#include <emmintrin.h>
#endif

namespace witness {

// Eight bytes of text as a number whose lowest byte is the first, on any
// machine: the order that the word arithmetic here and in the scanners
// (digits, lanes counted from the lowest) relies on.
inline std::uint64_t loadWord8(const void* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

// The value of the eight decimal digits in the bytes of w, the first digit in
// the lowest byte (loadWord8), by arithmetic on the whole word: each step multiplies by a constant that
// adds, in every lane, ten (then a hundred, then ten thousand) times the
// lower half's number to the upper half's, and shifts the sum down.
// REQUIRES: each byte of w is an ASCII digit ('0' to '9') or zero.
inline std::uint64_t digitsValueInWord(std::uint64_t w) {
  // Lanes of one byte hold one digit each (the low half of '0' to '9').
  constexpr std::uint64_t kDigitLanes = 0x0F0F0F0F0F0F0F0Full;
  // Lanes of 16 bits, each 10 × its low byte + its high byte, moved down 8.
  constexpr std::uint64_t kTensAndOnes = 10 * (1ull << 8) + 1;
  constexpr std::uint64_t kPairLanes = 0x00FF00FF00FF00FFull;
  // Lanes of 32 bits, each 100 × its low pair + its high pair, moved down 16.
  constexpr std::uint64_t kHundredsAndOnes = 100 * (1ull << 16) + 1;
  constexpr std::uint64_t kQuadLanes = 0x0000FFFF0000FFFFull;
  // The whole, 10000 × the low four digits + the high four, moved down 32.
  constexpr std::uint64_t kTenThousandsAndOnes = 10000 * (1ull << 32) + 1;
  std::uint64_t v = (w & kDigitLanes) * kTensAndOnes >> 8;
  v = (v & kPairLanes) * kHundredsAndOnes >> 16;
  return (v & kQuadLanes) * kTenThousandsAndOnes >> 32;
}

// The portable body: sixteen bytes in an array, every operation a loop over
// its lanes.
namespace simdPortable {

struct bytes16 {
  std::array<std::uint8_t, 16> b;
};

inline bytes16 load16(const void* p) {
  bytes16 r;
  std::memcpy(r.b.data(), p, 16);
  return r;
}

inline void store16(void* p, bytes16 x) { std::memcpy(p, x.b.data(), 16); }

inline bytes16 splat16(char c) {
  bytes16 r;
  r.b.fill(static_cast<std::uint8_t>(c));
  return r;
}

inline bytes16 zeros16() { return splat16(0); }

template <class F>
inline bytes16 lanewise(bytes16 x, bytes16 y, F f) {
  bytes16 r;
  for (std::size_t i = 0; i < 16; ++i) r.b[i] = static_cast<std::uint8_t>(f(x.b[i], y.b[i]));
  return r;
}

inline bytes16 operator|(bytes16 x, bytes16 y) {
  return lanewise(x, y, [](unsigned a, unsigned b) { return a | b; });
}
inline bytes16 operator&(bytes16 x, bytes16 y) {
  return lanewise(x, y, [](unsigned a, unsigned b) { return a & b; });
}
inline bytes16 operator^(bytes16 x, bytes16 y) {
  return lanewise(x, y, [](unsigned a, unsigned b) { return a ^ b; });
}

// All ones in the lanes where the test holds, zeros elsewhere.
inline unsigned allOnes(bool t) { return t ? 0xFFu : 0u; }

inline bytes16 equal(bytes16 x, bytes16 y) {
  return lanewise(x, y, [](unsigned a, unsigned b) { return allOnes(a == b); });
}
inline bytes16 lessSigned(bytes16 x, bytes16 y) {
  return lanewise(x, y, [](unsigned a, unsigned b) {
    return allOnes(static_cast<std::int8_t>(a) < static_cast<std::int8_t>(b));
  });
}
inline bytes16 greaterSigned(bytes16 x, bytes16 y) { return lessSigned(y, x); }
inline bytes16 minUnsigned(bytes16 x, bytes16 y) {
  return lanewise(x, y, [](unsigned a, unsigned b) { return a < b ? a : b; });
}
inline bytes16 maxUnsigned(bytes16 x, bytes16 y) {
  return lanewise(x, y, [](unsigned a, unsigned b) { return a > b ? a : b; });
}
inline bytes16 minus(bytes16 x, bytes16 y) {
  return lanewise(x, y, [](unsigned a, unsigned b) { return a - b; });
}

inline unsigned lanes(bytes16 x) {
  unsigned m = 0;
  for (std::size_t i = 0; i < 16; ++i) m |= static_cast<unsigned>(x.b[i] >> 7) << i;
  return m;
}

inline std::uint64_t digitsValue(std::uint64_t w) { return digitsValueInWord(w); }

}  // namespace simdPortable

#ifdef WITNESS_SIMD_SSE2
// The SSE2 body: one instruction for each operation, but digitsValue.
namespace simdSSE2 {

struct bytes16 {
  __m128i v;
};

inline bytes16 load16(const void* p) { return {_mm_loadu_si128(static_cast<const __m128i*>(p))}; }
inline void store16(void* p, bytes16 x) { _mm_storeu_si128(static_cast<__m128i*>(p), x.v); }
inline bytes16 splat16(char c) { return {_mm_set1_epi8(c)}; }
inline bytes16 zeros16() { return {_mm_setzero_si128()}; }
inline bytes16 operator|(bytes16 x, bytes16 y) { return {_mm_or_si128(x.v, y.v)}; }
inline bytes16 operator&(bytes16 x, bytes16 y) { return {_mm_and_si128(x.v, y.v)}; }
inline bytes16 operator^(bytes16 x, bytes16 y) { return {_mm_xor_si128(x.v, y.v)}; }
inline bytes16 equal(bytes16 x, bytes16 y) { return {_mm_cmpeq_epi8(x.v, y.v)}; }
inline bytes16 lessSigned(bytes16 x, bytes16 y) { return {_mm_cmplt_epi8(x.v, y.v)}; }
inline bytes16 greaterSigned(bytes16 x, bytes16 y) { return {_mm_cmpgt_epi8(x.v, y.v)}; }
inline bytes16 minUnsigned(bytes16 x, bytes16 y) { return {_mm_min_epu8(x.v, y.v)}; }
inline bytes16 maxUnsigned(bytes16 x, bytes16 y) { return {_mm_max_epu8(x.v, y.v)}; }
inline bytes16 minus(bytes16 x, bytes16 y) { return {_mm_sub_epi8(x.v, y.v)}; }
inline unsigned lanes(bytes16 x) { return static_cast<unsigned>(_mm_movemask_epi8(x.v)); }

// digitsValueInWord by lanes: the digits widened to 16-bit lanes, then
// multiplied and added in pairs (_mm_madd_epi16) to two-digit values (× 10
// and × 1), narrowed, and paired again to four-digit values (× 100 and × 1).
inline std::uint64_t digitsValue(std::uint64_t w) {
  __m128i d = _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&w)),
                            _mm_set1_epi8(0x0F));
  d = _mm_unpacklo_epi8(d, _mm_setzero_si128());
  d = _mm_madd_epi16(d, _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10));
  d = _mm_packs_epi32(d, d);
  d = _mm_madd_epi16(d, _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
  std::uint64_t halves = 0;  // the first four digits' value, then the last four's
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&halves), d);
  return (halves & 0xFFFFFFFF) * 10000 + (halves >> 32);
}

}  // namespace simdSSE2
#endif

// The body this build uses, and what every scanner asks of sixteen bytes,
// written once over it.
namespace simd {
#ifdef WITNESS_SIMD_SSE2
using namespace simdSSE2;
#else
using namespace simdPortable;
#endif

// Bit i is set when lane i of x holds c.
inline unsigned lanesEqual(bytes16 x, char c) { return lanes(equal(x, splat16(c))); }

// Bit i is set when lane i of x lies in [low, low + span], bytes unsigned.
inline unsigned lanesInRange(bytes16 x, unsigned char low, unsigned char span) {
  const bytes16 from = minus(x, splat16(static_cast<char>(low)));
  return lanes(equal(minUnsigned(from, splat16(static_cast<char>(span))), from));
}

}  // namespace simd

}  // namespace witness

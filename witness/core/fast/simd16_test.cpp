#include "witness/core/fast/simd16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace witness {
namespace {

using block = std::array<std::uint8_t, 16>;

// Blocks that reach every corner of signed and unsigned byte order: each
// byte value in every lane, and random blocks.
std::vector<block> testBlocks() {
  std::vector<block> out;
  for (unsigned v = 0; v < 256; ++v) {
    block b;
    for (std::size_t i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(v + 17 * i);
    out.push_back(b);
  }
  std::mt19937 rng(7);
  for (int n = 0; n < 200; ++n) {
    block b;
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    out.push_back(b);
  }
  return out;
}

// The sixteen bytes of a result of either body.
template <class B>
block bytesOf(B x) {
  block b;
  std::memcpy(b.data(), &x, 16);
  return b;
}

// Each operation of the body this build uses gives, lane for lane, what the
// portable body gives (in a portable build the body is compared with itself,
// and the laws below still hold).
TEST(Simd16, TheBodyInUseAgreesWithThePortableOne) {
  namespace p = simdPortable;
  const std::vector<block> blocks = testBlocks();
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const block& x = blocks[k];
    const block& y = blocks[(k * 7 + 3) % blocks.size()];
    const simd::bytes16 a = simd::load16(x.data()), b = simd::load16(y.data());
    const p::bytes16 pa = p::load16(x.data()), pb = p::load16(y.data());
    ASSERT_EQ(bytesOf(a | b), bytesOf(pa | pb));
    ASSERT_EQ(bytesOf(a & b), bytesOf(pa & pb));
    ASSERT_EQ(bytesOf(a ^ b), bytesOf(pa ^ pb));
    ASSERT_EQ(bytesOf(simd::equal(a, b)), bytesOf(p::equal(pa, pb)));
    ASSERT_EQ(bytesOf(simd::equal(a, a)), bytesOf(p::splat16(-1)));
    ASSERT_EQ(bytesOf(simd::lessSigned(a, b)), bytesOf(p::lessSigned(pa, pb)));
    ASSERT_EQ(bytesOf(simd::greaterSigned(a, b)), bytesOf(p::greaterSigned(pa, pb)));
    ASSERT_EQ(bytesOf(simd::minUnsigned(a, b)), bytesOf(p::minUnsigned(pa, pb)));
    ASSERT_EQ(bytesOf(simd::maxUnsigned(a, b)), bytesOf(p::maxUnsigned(pa, pb)));
    ASSERT_EQ(bytesOf(simd::minus(a, b)), bytesOf(p::minus(pa, pb)));
    ASSERT_EQ(simd::lanes(a), p::lanes(pa));
    const char c0 = static_cast<char>(x[0]);
    ASSERT_EQ(bytesOf(simd::splat16(c0)), bytesOf(p::splat16(c0)));
    for (char c : {'"', '\\', '0', '\x80', '\xff'})
      ASSERT_EQ(simd::lanesEqual(a, c), p::lanes(p::equal(pa, p::splat16(c))));
    unsigned inRange = 0;
    for (std::size_t i = 0; i < 16; ++i) inRange |= (x[i] >= '0' && x[i] <= '9' ? 1u : 0u) << i;
    ASSERT_EQ(simd::lanesInRange(a, '0', 9), inRange);
    block stored{};
    simd::store16(stored.data(), a);
    ASSERT_EQ(stored, x);
  }
  EXPECT_EQ(bytesOf(simd::zeros16()), block{});
}

// The value of eight digits, by lanes and by word, is the number they spell,
// for every count of leading zero bytes (a shorter number moved to the top).
TEST(Simd16, EightDigitsReadAsTheNumberTheySpell) {
  std::mt19937 rng(11);
  for (int n = 0; n < 20000; ++n) {
    const std::uint64_t want = rng() % 100000000;
    char text[9];
    std::snprintf(text, sizeof text, "%08llu", static_cast<unsigned long long>(want));
    // Leading '0' bytes may as well be zero bytes.
    const std::size_t zeros = static_cast<std::size_t>(n % 8);
    std::uint64_t w = loadWord8(text);
    w = zeros == 0 ? w : (w >> (8 * zeros)) << (8 * zeros);
    const std::uint64_t expect =
        zeros == 0 ? want : std::strtoull(text + zeros, nullptr, 10);
    ASSERT_EQ(digitsValueInWord(w), expect) << text << " " << zeros;
    ASSERT_EQ(simd::digitsValue(w), expect) << text << " " << zeros;
  }
}

}  // namespace
}  // namespace witness

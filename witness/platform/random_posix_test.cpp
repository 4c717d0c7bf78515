#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "witness/platform/random.h"

namespace witness {
namespace {

TEST(SecureRandom, FillsEveryByteOfLargeAndSmallBuffers) {
  // A large request may be served in pieces; every piece must be filled.
  std::vector<unsigned char> big(1 << 20, 0);
  ASSERT_EQ(secureRandom(big.data(), big.size()), "");
  auto zeroRun = std::search_n(big.begin(), big.end(), 64, 0);
  EXPECT_EQ(zeroRun, big.end()) << "a run of zero bytes at " << (zeroRun - big.begin());

  unsigned char a[16] = {}, b[16] = {};
  ASSERT_EQ(secureRandom(a, sizeof a), "");
  ASSERT_EQ(secureRandom(b, sizeof b), "");
  EXPECT_FALSE(std::equal(a, a + 16, b));
  EXPECT_EQ(secureRandom(nullptr, 0), "");
}

}  // namespace
}  // namespace witness

#include "witness/core/fast/huge_pages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace witness {
namespace {

// The hint must never change what a buffer holds: a wrong advice (one that
// drops pages) would silently zero a body or a tape.
TEST(HugePages, AdviceKeepsTheContentsOfLargeAndSmallBuffers) {
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, kHugePageMinimum - 1,
                           kHugePageMinimum + 12345, std::size_t{9} << 20}) {
    std::string buf(size, '\0');
    for (std::size_t i = 0; i < size; ++i) buf[i] = static_cast<char>(i * 7 + 1);
    adviseHugePages(buf.data(), buf.size());
    bool same = true;
    for (std::size_t i = 0; i < size && same; ++i) same = buf[i] == static_cast<char>(i * 7 + 1);
    EXPECT_TRUE(same) << size;
  }
  adviseHugePages(nullptr, std::size_t{64} << 20);  // tolerated
}

}  // namespace
}  // namespace witness

#include "witness/platform/memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace witness {
namespace {

// The preparation only changes how memory is obtained: blocks of every size
// made before and after it keep their contents, and it may run more than once.
TEST(PrepareMemory, KeepsTheContentsOfBlocksMadeBeforeAndAfter) {
  std::vector<std::string> blocks;
  auto fill = [&](char c) {
    for (std::size_t size : {std::size_t{16}, std::size_t{5000}, std::size_t{3} << 20,
                             std::size_t{40} << 20})
      blocks.emplace_back(size, c);
  };
  fill('a');
  prepareMemory();
  fill('b');
  prepareMemory();
  fill('c');
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    char want = "abc"[i / 4];
    EXPECT_EQ(blocks[i].find_first_not_of(want), std::string::npos) << "block " << i;
  }
}

}  // namespace
}  // namespace witness

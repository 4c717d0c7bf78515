#include "witness/core/fast/text_arena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace witness {
namespace {

// Views stay valid and unchanged while the arena grows by many blocks, with
// texts of every size up to and beyond a block.
TEST(TextArena, ViewsSurviveGrowth) {
  textArena arena;
  std::vector<std::string> texts;
  std::vector<std::string_view> views;
  for (std::size_t i = 0; i < 3000; ++i) {
    std::size_t size = i % 7 == 0 ? 0 : i % 500 == 1 ? (std::size_t{1} << 20) + i : i % 300;
    texts.push_back(std::string(size, static_cast<char>('a' + i % 26)));
    views.push_back(arena.keep(texts.back()));
  }
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(views[i], texts[i]) << i;
  EXPECT_GT(arena.blocks.size(), 3u);
}

}  // namespace
}  // namespace witness

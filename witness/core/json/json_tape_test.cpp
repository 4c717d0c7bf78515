/*
 * Checks tape ownership across copies and moves, and that a refused reservation changes nothing.
 */
#include "witness/core/json/json_tape.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <utility>

namespace witness {
namespace {

jsonTape numbered(std::uint32_t n) {
  jsonTape t;
  for (std::uint32_t i = 0; i < n; ++i) t.push_back(jsonNode{jsonKind::number, 0, 0, 0, i});
  return t;
}

TEST(JsonTape, CopiesAreDeepAndMovesEmptyTheSource) {
  // 1000 nodes take the capacity from 16 to 1024, so the values also survive six reallocations.
  jsonTape a = numbered(1000);
  jsonTape b = a;
  b[0].word = 7;
  EXPECT_EQ(a[0].word, 0u);
  ASSERT_EQ(b.size(), 1000u);
  EXPECT_EQ(b[999].word, 999u);
  jsonTape c = std::move(a);
  EXPECT_EQ(c.size(), 1000u);
  EXPECT_EQ(a.size(), 0u);
  // The moved-from tape must still accept an assignment.
  a = c;
  EXPECT_EQ(a.back().word, 999u);
  a = jsonTape{};
  EXPECT_TRUE(a.empty());
}

TEST(JsonTape, ReserveThatCannotBeMetLeavesTheTapeAlone) {
  jsonTape t = numbered(3);
  std::size_t capacity = t.capacity();
  // This count exceeds the node limit, so it is refused before realloc is called.
  EXPECT_FALSE(t.tryReserve(std::numeric_limits<std::size_t>::max()));
  EXPECT_EQ(t.capacity(), capacity);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[2].word, 2u);
  EXPECT_TRUE(t.tryReserve(100));
  EXPECT_GE(t.capacity(), 100u);
  EXPECT_EQ(t[2].word, 2u);
}

}  // namespace
}  // namespace witness

#include "witness/core/fast/utf8_chunk.h"

#include <gtest/gtest.h>

#include <string>

namespace witness {
namespace {

TEST(Utf8ChunkLength, NeverEndsInsideACharacter) {
  const std::string han = "见证";  // two 3-byte characters
  const std::string emoji =
      "a\xf0\x9f\x94\x92"
      "b";  // a 4-byte character between ASCII
  struct {
    std::string bytes;
    std::size_t limit;
    std::size_t want;
  } cases[] = {
      {"abc", 8, 3},     // fits
      {"abcdef", 4, 4},  // ASCII: anywhere
      {han, 3, 3},       // exactly one character
      {han, 4, 3},       // one byte into the second: back to its start
      {han, 5, 3},      {han, 6, 6},
      {han, 2, 2},  // no boundary within the limit: cut anyway
      {emoji, 2, 1},    {emoji, 4, 1},
      {emoji, 5, 5},    {"\x80\x80\x80\x80\x80\x80", 5, 5},  // not UTF-8: the limit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ChunkLength(c.bytes, c.limit), c.want) << c.bytes << " / " << c.limit;
  }
}

}  // namespace
}  // namespace witness

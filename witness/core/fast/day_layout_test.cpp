#include "witness/core/fast/day_layout.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

std::string_view at(std::string_view text, std::size_t from, std::size_t to) {
  return text.substr(from, to - from);
}

// The parts of a record: its objects and arrays, an object's arrays, and
// their elements in runs, strings with brackets, quotes and backslashes
// passed over.
TEST(DayLayout, FindsTheRecordsPartsAndRunsOfElements) {
  const std::string text =
      R"( {"a":"[{\"\\",  "p" : {"x":[1, "]\"", [2,3] ,{"y":[4]}], "o":{"z":[]}, "e":[ ]},)"
      R"( "l":[ {"k":"}"} ], "n":5} trailing)";
  auto l = layoutDay(text, 1);
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(text[l->Open], '{');
  EXPECT_EQ(at(text, l->Close, l->Close + 1), "}");
  EXPECT_EQ(l->Depth, 5u);  // record, p, x, the object in x, its y
  ASSERT_EQ(l->Objects.size(), 1u);
  const laidOutObject& p = l->Objects[0];
  EXPECT_EQ(text[p.Open], '{');
  EXPECT_EQ(text[p.Close], '}');
  ASSERT_EQ(p.Arrays.size(), 2u);  // x and e; z is deeper
  const laidOutArray& x = p.Arrays[0];
  EXPECT_EQ(x.Count, 4u);
  ASSERT_EQ(x.Runs.size(), 4u);
  EXPECT_EQ(at(text, x.Runs[0].From, x.Runs[0].To), "1,");
  EXPECT_EQ(at(text, x.Runs[1].From, x.Runs[1].To), R"( "]\"",)");
  EXPECT_EQ(at(text, x.Runs[2].From, x.Runs[2].To), " [2,3] ,");
  EXPECT_EQ(at(text, x.Runs[3].From, x.Runs[3].To), R"({"y":[4]})");
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(x.Runs[i].FirstIndex, i);
  EXPECT_EQ(text[x.Runs[3].To], ']');
  EXPECT_EQ(p.Arrays[1].Count, 0u);
  EXPECT_TRUE(p.Arrays[1].Runs.empty());
  ASSERT_EQ(l->Arrays.size(), 1u);
  EXPECT_EQ(l->Arrays[0].Count, 1u);
  EXPECT_EQ(at(text, l->Arrays[0].Runs[0].From, l->Arrays[0].Runs[0].To), R"( {"k":"}"} )");

  // Larger runs: elements go together until a run holds the bytes asked for.
  auto big = layoutDay(text, 9);
  ASSERT_TRUE(big.has_value());
  const laidOutArray& x9 = big->Objects[0].Arrays[0];
  ASSERT_EQ(x9.Runs.size(), 2u);
  EXPECT_EQ(at(text, x9.Runs[0].From, x9.Runs[0].To), R"(1, "]\"",)");
  EXPECT_EQ(x9.Runs[1].FirstIndex, 2u);
}

bool sameArrays(const std::vector<laidOutArray>& a, const std::vector<laidOutArray>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].Open != b[i].Open || a[i].Close != b[i].Close || a[i].Count != b[i].Count ||
        a[i].Runs.size() != b[i].Runs.size())
      return false;
    for (std::size_t r = 0; r < a[i].Runs.size(); ++r)
      if (a[i].Runs[r].From != b[i].Runs[r].From || a[i].Runs[r].To != b[i].Runs[r].To ||
          a[i].Runs[r].FirstIndex != b[i].Runs[r].FirstIndex)
        return false;
  }
  return true;
}

bool same(const dayLayout& a, const dayLayout& b) {
  if (a.Open != b.Open || a.Close != b.Close || a.Depth != b.Depth ||
      a.Objects.size() != b.Objects.size() || !sameArrays(a.Arrays, b.Arrays))
    return false;
  for (std::size_t i = 0; i < a.Objects.size(); ++i)
    if (a.Objects[i].Open != b.Objects[i].Open || a.Objects[i].Close != b.Objects[i].Close ||
        !sameArrays(a.Objects[i].Arrays, b.Objects[i].Arrays))
      return false;
  return true;
}

// The text laid out as it arrives, in pieces of any size, gives the layout
// of the whole: escapes and strings that a piece cuts, whitespace before the
// record, sixteen-byte steps and the bytes left over.
TEST(DayLayout, AsTheTextArrivesTheSameAsAtOnce) {
  std::string text = "   \n{\"s\":\"a\\\\\\\"[\",\"p\":{\"rows\":[";
  for (int i = 0; i < 40; ++i) text += "{\"k\":\"v\\\"" + std::to_string(i) + "\",\"n\":[1,2]},";
  text += "0]},\"t\":[\"}\"]}";
  auto whole = layoutDay(text, 50);
  ASSERT_TRUE(whole.has_value());
  ASSERT_EQ(whole->Objects.size(), 1u);
  EXPECT_EQ(whole->Objects[0].Arrays[0].Count, 41u);
  for (std::size_t step = 1; step <= 40; ++step) {
    layoutScan s;
    s.ChunkBytes = 50;
    for (std::size_t n = step; n < text.size(); n += step)
      layoutMore(s, std::string_view(text).substr(0, n));
    auto pieces = finishLayout(s, text);
    ASSERT_TRUE(pieces.has_value()) << step;
    EXPECT_TRUE(same(*pieces, *whole)) << step;
  }
}

TEST(DayLayout, OnlyAnObjectWhoseBracketsPairUp) {
  for (const char* text : {"", "  ", "[1]", "\"{}\"", "{", R"({"a":[})", R"({"a":{]})",
                           R"({"a":"})", R"({"a":[1,2})", "x{}"}) {
    EXPECT_FALSE(layoutDay(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace witness

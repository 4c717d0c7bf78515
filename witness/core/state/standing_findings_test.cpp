#include "witness/core/state/standing_findings.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

// A finding is reported while its day is remembered and listed with the chain
// value it was made on; a rewrite (another chain value) or a vanished day
// silences it here (those are reported as anchor problems).
const rowProblem kA2{rowKind::merchant, rowRule::identity, "A2", ""};
const rowProblem kR1{rowKind::rider, rowRule::clawback, "R1", ""};

TEST(StandingProblems, OnlyWhileListedWithTheSameChainValue) {
  standingFindings f;
  recordRows(f, "d1", "c1", {kA2, kR1});
  recordRows(f, "d2", "c2", {{rowKind::merchant, rowRule::identity, "B", ""}});
  recordRows(f, "d3", "c3", {{rowKind::merchant, rowRule::identity, "C", ""}});
  EXPECT_TRUE(f.changed);
  seenDays seen{{"d1", "c1"}, {"d2", "c2"}, {"d3", "c3"}};
  listedChains listed = {{"d1", "c1"}, {"d2", "cX"}};  // d2 rewritten, d3 vanished
  std::vector<problem> got = standingProblems(f, seen, listed);
  EXPECT_EQ(got, (std::vector<problem>{{problemKind::row, "d1", "商家行 A2: 净额恒等式不成立"},
                                       {problemKind::row, "d1", "骑手行 R1: 配送费被冲减"}}));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].Row, kR1);
  // A day whose rows now pass forgets its finding; the same finding again changes nothing.
  f.changed = false;
  recordRows(f, "d1", "c1", {kA2, kR1});
  EXPECT_FALSE(f.changed);
  recordRows(f, "d1", "c1", {});
  EXPECT_TRUE(f.changed);
  EXPECT_TRUE(standingProblems(f, seen, listed).empty());
}

TEST(FindingsFile, RoundTripAndDamage) {
  standingFindings f;
  recordRows(f, "2024-05-05", std::string(64, 'a'),
             {{rowKind::merchant, rowRule::identity, "\"<A>\"", ""},
              {rowKind::merchant, rowRule::limit, "\"<A>\"", "6%"}});
  std::string text = encodeFindings(f);
  EXPECT_EQ(text, R"({"2024-05-05":{"chain":")" + std::string(64, 'a') +
                      R"(","problems":["商家行 \"\u003cA\u003e\": 净额恒等式不成立","商家行 \"\u003cA\u003e\": 佣金超过 6%"],)"
                      R"("rows":[{"rate":"","row":"\"<A>\"","row_kind":"merchant","rule":"identity"},)"
                      R"({"rate":"6%","row":"\"<A>\"","row_kind":"merchant","rule":"limit"}]}})");
  auto back = decodeFindings(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Days, f.Days);
  // An older node's file holds the texts alone: they are reported as they
  // stand, without records.
  back = decodeFindings(R"({"d":{"chain":"c","problems":["商家行 A: 净额恒等式不成立"]}})");
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->Days.at("d").Rows.empty());
  EXPECT_EQ(encodeFindings(standingFindings{}), "{}");
  EXPECT_FALSE(decodeFindings("[]").has_value());
  EXPECT_FALSE(decodeFindings("{").has_value());
  // Members of another shape are skipped.
  back = decodeFindings(R"({"a":1,"b":{"chain":"c"},"c":{"chain":"c","problems":[]},"d":{"chain":"c","problems":["x",2]}})");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Days.size(), 1u);
  EXPECT_EQ(back->Days.at("d").Problems, std::vector<std::string>{"x"});
  // Rows to be checked again: said first, and read back.
  f.RecheckRows = true;
  text = encodeFindings(f);
  EXPECT_TRUE(text.starts_with(R"({"recheck_rows":true,"2024-05-05":{)")) << text;
  back = decodeFindings(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->RecheckRows);
  EXPECT_EQ(back->Days, f.Days);
  f.Days.clear();
  EXPECT_EQ(encodeFindings(f), R"({"recheck_rows":true})");
  EXPECT_FALSE(decodeFindings(R"({"recheck_rows":false})")->RecheckRows);
}

}  // namespace
}  // namespace witness

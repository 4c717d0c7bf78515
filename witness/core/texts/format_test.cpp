#include "witness/core/texts/format.h"

#include <gtest/gtest.h>

#include "witness/core/test_support.h"
#include <pthread.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "witness/core/json/json_builder.h"
#include "witness/core/json/json_reader.h"

namespace witness {
namespace {

// Rows of a tab-separated vector file, comment lines dropped; empty when the
// file is absent.
std::vector<std::vector<std::string>> readTable(const std::string& name) {
  return tsvRows(vectorsDir() / "float-format" / name);
}

double fromBits(const std::string& hex) {
  std::uint64_t bits = 0;
  std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
  return std::bit_cast<double>(bits);
}

std::string idOfNumber(double d) {
  jsonBuilder b;
  b.number(d);
  jsonDoc doc = b.finish();
  return formatId(rootOf(doc));
}

TEST(FormatId, NumbersMatchVectorFile) {
  SKIP_WITHOUT_VECTORS(vectorsDir() / "float-format");
  auto rows = readTable("v-format.tsv");
  ASSERT_GT(rows.size(), 3000u);
  int checked = 0;
  for (const auto& r : rows) {
    ASSERT_GE(r.size(), 3u);
    if (r[2].starts_with("FAULT")) continue;  // a literal that does not read
    EXPECT_EQ(idOfNumber(fromBits(r[0])), r[2]) << "bits " << r[0] << " literal " << r[1];
    ++checked;
  }
  EXPECT_GT(checked, 3000);
}

TEST(FormatId, ScalarExamples) {
  struct {
    double in;
    const char* want;
  } cases[] = {
      {100000, "100000"},
      {1000000, "1e+06"},
      {0.00001, "1e-05"},
      {0.0001, "0.0001"},
      {999999.9999999999, "999999.9999999999"},
      {1000000.5, "1.0000005e+06"},
      {1234567, "1.234567e+06"},
      {12.5, "12.5"},
      {-3, "-3"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {-1.5e-7, "-1.5e-07"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(idOfNumber(c.in), c.want) << c.in;

  EXPECT_EQ(formatId(jsonValue{}), "<nil>");
  jsonBuilder b;
  b.beginArray();
  b.null();
  b.boolean(true);
  b.boolean(false);
  b.string("a \"b\"\t\\");
  b.end();
  jsonDoc d = b.finish();
  EXPECT_EQ(formatId(rootOf(d)), "[<nil> true false a \"b\"\t\\]");
}

// The reader keeps whole-number literals as exact integers; those print by the
// same rule as doubles.
TEST(FormatId, ExactIntegerNodes) {
  jsonDoc d;
  d.nodes.push_back(jsonNode{jsonKind::array, 0, 0, 2, 3});
  for (std::int64_t v : {std::int64_t{1234567}, std::int64_t{-100000}}) {
    jsonNode n{jsonKind::number, kIntLiteral | kExactInt, 0, 0, 0};
    n.setBits(static_cast<std::uint64_t>(v));
    d.nodes.push_back(n);
  }
  EXPECT_EQ(formatId(rootOf(d)), "[1.234567e+06 -100000]");
}

TEST(FormatId, ObjectsSortKeysBytewiseAndLaterDuplicateWins) {
  jsonBuilder b;
  b.beginObject();
  b.key("z");
  b.number(1);
  b.key("\xc3\xa9");  // U+00E9 sorts after ASCII
  b.beginArray();
  b.beginObject();
  b.end();
  b.beginArray();
  b.end();
  b.end();
  b.key("");
  b.string("e");
  b.key("Z");
  b.beginObject();
  b.key("n");
  b.null();
  b.end();
  b.key("z");
  b.number(2);
  b.end();
  jsonDoc d = b.finish();
  EXPECT_EQ(formatId(rootOf(d)), "map[:e Z:map[n:<nil>] z:2 \xc3\xa9:[map[] []]]");
}

TEST(FormatId, CompositeVectorFile) {
  SKIP_WITHOUT_VECTORS(vectorsDir() / "float-format");
  auto rows = readTable("v-composite.tsv");
  ASSERT_GT(rows.size(), 20u);
  for (const auto& r : rows) {
    ASSERT_GE(r.size(), 3u);
    std::string want;
    for (std::size_t i = 0; i + 1 < r[2].size(); i += 2) {
      unsigned byte = 0;
      std::from_chars(r[2].data() + i, r[2].data() + i + 2, byte, 16);
      want += static_cast<char>(byte);
    }
    if (r[0] == "(absent)") {
      EXPECT_EQ(formatId(jsonValue{}), want);
      continue;
    }
    auto doc = readJSON(r[0], readMode::wholeText);
    ASSERT_TRUE(doc.has_value()) << r[0] << ": " << doc.error();
    EXPECT_EQ(formatId(rootOf(*doc)), want) << r[0];
  }
}

// Ids nested 9000 deep, arrays and objects alternating, print on a thread
// whose stack is far too small for one frame per level.
TEST(FormatId, DeepNestingOnSmallStack) {
  constexpr int kDepth = 9000;
  jsonBuilder b;
  for (int i = 0; i < kDepth; ++i) {
    if (i % 2) {
      b.beginObject();
      b.key("k");
    } else {
      b.beginArray();
    }
  }
  b.null();
  for (int i = 0; i < kDepth; ++i) b.end();
  jsonDoc d = b.finish();

  std::string got;
  ASSERT_TRUE(runOnSmallStack(256 * 1024, [&] { got = formatId(rootOf(d)); }));

  std::string want;
  for (int i = 0; i < kDepth; ++i) want += i % 2 ? "map[k:" : "[";
  want += "<nil>";
  want.append(kDepth, ']');
  EXPECT_EQ(got, want);
}

TEST(FormatFixed0, MatchesVectorFile) {
  SKIP_WITHOUT_VECTORS(vectorsDir() / "float-format");
  auto rows = readTable("f0-format.tsv");
  ASSERT_GT(rows.size(), 1000u);
  for (const auto& r : rows) {
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(formatFixed0(fromBits(r[0])), r[2]) << "bits " << r[0] << " literal " << r[1];
  }
}

TEST(FormatFixed0, RoundingAndSigns) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct {
    double in;
    const char* want;
  } cases[] = {
      {0.5, "0"},
      {1.5, "2"},
      {2.5, "2"},
      {-2.5, "-2"},
      {-0.4, "-0"},
      {-0.0, "-0"},
      {0.0, "0"},
      {29.0, "29"},
      {100 * 0.29, "29"},
      {-30.0 / 100, "-0"},
      {4503599627370495.5, "4503599627370496"},
      {kInf, "+Inf"},
      {-kInf, "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatFixed0(c.in), c.want) << c.in;
  // The largest double prints all 309 digits of its exact value.
  std::string big = formatFixed0(std::numeric_limits<double>::max());
  EXPECT_EQ(big.size(), 309u);
  EXPECT_TRUE(big.starts_with("17976931348623157")) << big;
}

TEST(FormatText, FillsVerbsInOrder) {
  struct {
    std::string got;
    const char* want;
  } cases[] = {
      {formatText("[%s] ✓ %s", {"10:04:59", "已核验 3 天"}), "[10:04:59] ✓ 已核验 3 天"},
      {formatText("商家 %d 行 · 骑手 %d 行", {12, -3}), "商家 12 行 · 骑手 -3 行"},
      {formatText("佣金超过 %s%%", {std::string("6")}), "佣金超过 6%"},
      {formatText("  %s", {"100% 完成 %s %d"}), "  100% 完成 %s %d"},  // arguments are not scanned
      {formatText("!!!!", {}), "!!!!"},
      {formatText("%s and %s", {"one"}), "one and %s"},  // no argument left
      {formatText("%x %", {"a"}), "%x %"},               // other sequences are copied
      {formatText("%d|%s", {"t", 7LL}), "t|7"},
      {formatText("%d", {std::size_t{18446744073709551}}), "18446744073709551"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(TerminalSafe, EscapesControlsAndLeavesTheRest) {
  struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"\x1b[31mred", "\\x1b[31mred"},
      {"ding\x07", "ding\\x07"},
      {"\x1b]52;c;aGk=\x07", "\\x1b]52;c;aGk=\\x07"},  // clipboard-setting sequence
      {std::string("a\0b\n\t\x1f", 6), "a\\x00b\\x0a\\x09\\x1f"},
      {"del\x7f", "del\\x7f"},
      {"\xc2\x85|\xc2\x9b|\xc2\x80|\xc2\x9f", "\\u0085|\\u009b|\\u0080|\\u009f"},
      {"\xc2\xa0\xc2\x7f", "\xc2\xa0\\xc2\\x7f"},  // NBSP kept; a lone lead byte escaped
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       "a\\u2028b\\u2029"},
      // Bidirectional controls, each end of every range, between kept neighbours.
      {"\xd8\x9c|\xe2\x80\x8e|\xe2\x80\x8f|\xe2\x80\xaa|\xe2\x80\xae",
       "\\u061c|\\u200e|\\u200f|\\u202a|\\u202e"},
      {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},
      {"\xd8\x9b\xe2\x80\x8d\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "\xd8\x9b\xe2\x80\x8d\\u2029\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      // A backslash is escaped, so that a text cannot pass for an escape made here.
      {"C:\\path\\x1b", "C:\\\\path\\\\x1b"},
      {"商家行 A-1: 净额恒等式不成立", "商家行 A-1: 净额恒等式不成立"},
      // Bytes that are no part of a character, each escaped alone: stray,
      // overlong (C0 80, E0 80 80), a surrogate (ED A0 80), past U+10FFFF
      // (F4 90 80 80), cut short (E2 80 at the end). 0x9B alone starts a
      // control sequence on some terminals.
      {"\xff\xfe\xc0\x80|\x9b[31m|\xe0\x80\x80|\xed\xa0\x80|\xf4\x90\x80\x80|\xe2\x80",
       "\\xff\\xfe\\xc0\\x80|\\x9b[31m|\\xe0\\x80\\x80|\\xed\\xa0\\x80|\\xf4\\x90\\x80\\x80|"
       "\\xe2\\x80"},
      {"\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf \xef\xbf\xbf", "\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf \xef\xbf\xbf"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminalSafe(c.in), c.want) << c.in;
}

TEST(TerminalSafe, APathKeepsItsBackslashesAndNothingElse) {
  EXPECT_EQ(terminalSafePath("C:\\Users\\张三\\witness-evidence"), "C:\\Users\\张三\\witness-evidence");
  EXPECT_EQ(terminalSafePath("/home/a\x1b[2J\xff"), "/home/a\\x1b[2J\\xff");
}

}  // namespace
}  // namespace witness

/*
 * Checks, byte for byte, the text that writeNumberText, writeJSONString and canonical put out. Two
 * small wrappers collect each append-style writer's output in a fresh string, so that a case is
 * one comparison. Numbers are checked against a hand-written table, against nodes built directly
 * as exact integers, and against vector files that give each double as its 64 bits in hex. Strings
 * are checked against a table with escapeHtml off and on, then by writing each byte value in a
 * short and a long text.
 */
#include "witness/core/json/json_writer.h"

#include <gtest/gtest.h>

#include "witness/core/test_support.h"

#include <bit>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace witness {
namespace {

std::string numberText(double x) {
  std::string out;
  writeNumberText(out, x);
  return out;
}

std::string stringText(std::string_view s, bool escapeHtml) {
  std::string out;
  writeJSONString(out, s, escapeHtml);
  return out;
}

// A document of one number node holding an exact integer, as the reader makes it
// for integer literals.
jsonDoc exactIntDoc(std::int64_t v) {
  jsonDoc d;
  // The same two flags readNumber sets for an integer that fits in 64 signed bits. With kExactInt
  // the bits are the two's complement integer itself, not those of a double, which is why the cast
  // below is a plain conversion and not a bit_cast.
  jsonNode n{jsonKind::number, static_cast<std::uint8_t>(kIntLiteral | kExactInt), 0, 0, 0};
  n.setBits(static_cast<std::uint64_t>(v));
  d.nodes.push_back(n);
  return d;
}

// ----------------------------------------------------------------------------
// Number text

TEST(NumberText, LayoutTable) {
  // The rows crowd the points where the layout changes: 1e20 is still written out and 1e21 is not,
  // 0.000001 is plain and 0.0000001 becomes 1e-7. Digits past the shortest round-trip form are
  // filled with zeros, so 12345678901234567890 keeps its first 17 digits and ends in 000.
  struct {
    double x;
    const char* text;
  } cases[] = {
      {1.50, "1.5"},
      {100.0, "100"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {999999999999999999999.0, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {0.00000123, "0.00000123"},
      {1.23e-7, "1.23e-7"},
      {1.5e-10, "1.5e-10"},
      {5e-324, "5e-324"},
      {12345678901234567890.0, "12345678901234567000"},
      {9007199254740993.0, "9007199254740992"},
      {-1e-7, "-1e-7"},
      {-1.5, "-1.5"},
      {123.456, "123.456"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {9.999999999999999e20, "999999999999999900000"},  // the double below 1e21
      {0.0000015, "0.0000015"},
      {9.999999999999997e-7, "9.999999999999997e-7"},  // the double below 1e-6
      {4503599627370495.5, "4503599627370495.5"},
      {-123456789.0, "-123456789"},
      {2e-323, "2e-323"},
  };
  for (const auto& c : cases) EXPECT_EQ(numberText(c.x), c.text) << c.text;
}

// An exact integer node keeps all 64 bits, yet its canonical text is that of the nearest double.
// 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to the even one,
// 9007199254740992. The largest int64 rounds up to 2^63, whose shortest digits are
// 9223372036854776, padded to 19 places.
TEST(NumberText, ExactIntegersFromTheReaderPrintAsTheirDouble) {
  struct {
    std::int64_t v;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-5, "-5"},
      {123456789, "123456789"},
      {9007199254740992, "9007199254740992"},
      {-9007199254740992, "-9007199254740992"},
      {9007199254740993, "9007199254740992"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854776000"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854776000"},
  };
  for (const auto& c : cases) {
    // The document needs a name here because the handle from rootOf points into it.
    jsonDoc d = exactIntDoc(c.v);
    EXPECT_EQ(canonical(rootOf(d)), c.text) << c.v;
  }
}

TEST(NumberText, VectorsCanonicalColumn) {
  std::filesystem::path file = vectorsDir() / "float-format" / "v-format.tsv";
  SKIP_WITHOUT_VECTORS(file);
  int checked = 0;
  for (const std::vector<std::string>& cols : tsvRows(file)) {
    ASSERT_GE(cols.size(), 4u) << cols[0];
    // std::stoull throws on an empty string, so these rows have to be passed over before the
    // conversion.
    if (cols[0].empty()) continue;  // a read fault, no number
    // The column is the double's bit pattern in hex, so the value under test does not depend on
    // any decimal parsing.
    double x = std::bit_cast<double>(std::stoull(cols[0], nullptr, 16));
    EXPECT_EQ(numberText(x), cols[3]) << cols[0] << " " << cols[1];
    ++checked;
  }
  // Keeps the test from passing on an empty or cut-down file, where the loop would compare little
  // or nothing.
  EXPECT_GT(checked, 3000);
}

TEST(NumberText, VectorsNumberFileUnderThisForm) {
  std::filesystem::path file = vectorsDir() / "jcs" / "es6-numbers-sample.expected.txt";
  SKIP_WITHOUT_VECTORS(file);
  std::istringstream lines(readFileBytes(file));
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    std::size_t comma = line.find(',');
    // Has to stop the test: with npos, comma + 1 wraps to 0 and the whole line would be taken as
    // the expected text.
    ASSERT_NE(comma, std::string::npos) << line;
    double x = std::bit_cast<double>(std::stoull(line.substr(0, comma), nullptr, 16));
    EXPECT_EQ(numberText(x), line.substr(comma + 1)) << line;
    ++checked;
  }
  EXPECT_EQ(checked, 4000);
}

// ----------------------------------------------------------------------------
// String text

TEST(StringText, EscapeTable) {
  // A hex escape in a literal takes in every hex digit after it, so a literal is split where the
  // next character is one, as between \xa8 and b.
  struct {
    // A std::string rather than a pointer, so that the row with a NUL byte can give its length and
    // keep all four bytes.
    std::string in;
    const char* plain;  // escapeHtml off (canonical text)
    const char* html;   // escapeHtml on (state file, heartbeat)
  } cases[] = {
      {"", R"("")", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")",
       R"("\u0000\u0001\u001b\u001f")"},
      {"/<b>&\x7f", "\"/<b>&\x7f\"", "\"/\\u003cb\\u003e\\u0026\x7f\""},
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", R"("a\u2028b\u2029c")", R"("a\u2028b\u2029c")"},
      // Neighbours of U+2028/2029 are written raw.
      {"\xe2\x80\xa7\xe2\x80\xaa", "\"\xe2\x80\xa7\xe2\x80\xaa\"", "\"\xe2\x80\xa7\xe2\x80\xaa\""},
      // 2-, 3- and 4-byte characters and U+FFFD itself are raw.
      {"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\xef\xbf\xbd", "\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\xef\xbf\xbd\"",
       "\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\xef\xbf\xbd\""},
      // Each byte outside well-formed UTF-8 becomes \ufffd on its own.
      {"\xff", R"("\ufffd")", R"("\ufffd")"},
      {"\x80x", R"("\ufffdx")", R"("\ufffdx")"},
      {"\xc0\x80", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")"},
      {"\xe2\x82x", R"("\ufffd\ufffdx")", R"("\ufffd\ufffdx")"},
      {"\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")"},
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"ab\xe4\xb8", R"("ab\ufffd\ufffd")", R"("ab\ufffd\ufffd")"},
      {"\xf0\x9f\x98", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")"},
      // Long texts, so that escapes fall inside and after whole 8-byte words.
      {"0123456789abcdef\"0123456789abcdef\n01234567<",
       R"("0123456789abcdef\"0123456789abcdef\n01234567<")",
       R"("0123456789abcdef\"0123456789abcdef\n01234567\u003c")"},
      {"\xe5\x95\x86\xe5\xae\xb6\xe5\x90\x8d\xe7\xa7\xb0-abcdefgh\xe2\x80\xa8ijklmnopq\xfe",
       "\"\xe5\x95\x86\xe5\xae\xb6\xe5\x90\x8d\xe7\xa7\xb0-abcdefgh\\u2028ijklmnopq\\ufffd\"",
       "\"\xe5\x95\x86\xe5\xae\xb6\xe5\x90\x8d\xe7\xa7\xb0-abcdefgh\\u2028ijklmnopq\\ufffd\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stringText(c.in, false), c.plain) << toHex(c.in);
    EXPECT_EQ(stringText(c.in, true), c.html) << toHex(c.in);
  }
  // A short text is looked at whole before the writer is set up; a long one
  // is not. Every byte is written alike in both.
  const std::string tail(300, 'a');
  for (int b = 0; b < 256; ++b) {
    // The y after the byte is ASCII, so a UTF-8 lead byte is never completed and each byte from
    // 0x80 up is malformed in both texts.
    const std::string in = "x" + std::string(1, static_cast<char>(b)) + "y";
    for (bool html : {false, true}) {
      std::string longer = stringText(in + tail, html);
      // Cuts the tail out again, leaving the closing quote. Counting from the end works however
      // long the escape of b is, since each a of the tail is written as one byte. For b = 'a' the
      // long text has 305 bytes, the cut starts at 305 - 1 - 300 = 4, and the 5 bytes of "xay"
      // with its quotes remain.
      longer.erase(longer.size() - 1 - tail.size(), tail.size());
      EXPECT_EQ(stringText(in, html), longer) << "byte " << b << (html ? " html" : "");
    }
  }
}

// Both writers must add to the end of out and keep what it already holds.
TEST(StringText, AppendsToWhatIsThere) {
  std::string out = "x:";
  writeJSONString(out, "y", true);
  writeNumberText(out, -2.5);
  EXPECT_EQ(out, "x:\"y\"-2.5");
}

}  // namespace
}  // namespace witness

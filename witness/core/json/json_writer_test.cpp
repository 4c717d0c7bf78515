/*
 * Tests the text that the JSON writer produces, from single numbers and strings up to whole
 * canonical documents and their digests. Documents come either from jsonBuilder, which fixes the
 * tape directly, or from readJSON, which brings the reader's repairs and number conversion into
 * the result. Small helpers turn each writer call into a returned string, so that most checks are
 * a table of inputs and expected texts. Further cases come from vector files under vectorsDir(),
 * and the digest is checked against the hash of the full canonical text.
 */
#include "witness/core/json/json_builder.h"
#include "witness/core/json/json_writer.h"

#include <gtest/gtest.h>

#include "witness/core/test_support.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "witness/core/digest.h"
#include "witness/core/json/json_reader.h"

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

// The canonical text of a JSON text read as a whole document.
std::string canonicalOf(std::string text) {
  auto doc = readJSON(std::move(text), readMode::wholeText);
  // A read fault is returned as text, so the caller's comparison fails and shows the reader's
  // message. No canonical text starts with R, so the two cannot be confused.
  if (!doc) return "READ FAILED: " + doc.error();
  return canonical(rootOf(*doc));
}

// Hex keeps control bytes and malformed UTF-8 legible in failure messages, and matches the hex
// column of the differences table.
std::string toHex(std::string_view s) {
  return lowerHex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// A document of one number node holding an exact integer, as the reader makes it
// for integer literals.
jsonDoc exactIntDoc(std::int64_t v) {
  // The value lives wholly in the node's bits, so source and extra stay empty and root keeps its
  // default of 0, the only node.
  jsonDoc d;
  // Or-ing the flags promotes them to int, and brace initialisation refuses to narrow that back
  // without the cast.
  jsonNode n{jsonKind::number, static_cast<std::uint8_t>(kIntLiteral | kExactInt), 0, 0, 0};
  // A negative value is stored as its two's complement pattern, which jsonValue::number() casts
  // back to signed before converting to double.
  n.setBits(static_cast<std::uint64_t>(v));
  d.nodes.push_back(n);
  return d;
}

// ----------------------------------------------------------------------------
// Number text

TEST(NumberText, LayoutTable) {
  // The rows sit around the two layout limits, 1e-6 and 1e21, and at the ends of the double range.
  // Where the shortest digits run out before the decimal point, zeros fill the rest:
  // 12345678901234567890 has 17 significant digits, 12345678901234567, followed by three zeros.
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

// The node holds the integer exactly, but the text is that of the nearest double. The largest
// int64, 9223372036854775807, rounds to 2^63, whose shortest digits are 9223372036854776, padded
// with zeros to 9223372036854776000.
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
    if (cols[0].empty()) continue;  // a read fault, no number
    // The first column is the bit pattern of the double in hex, so the input does not depend on
    // any decimal parsing; the fourth is the expected text.
    double x = std::bit_cast<double>(std::stoull(cols[0], nullptr, 16));
    EXPECT_EQ(numberText(x), cols[3]) << cols[0] << " " << cols[1];
    ++checked;
  }
  // A floor on the count, so that a file yielding few or no rows cannot pass by checking nothing.
  EXPECT_GT(checked, 3000);
}

TEST(NumberText, VectorsNumberFileUnderThisForm) {
  std::filesystem::path file = vectorsDir() / "jcs" / "es6-numbers-sample.expected.txt";
  SKIP_WITHOUT_VECTORS(file);
  std::istringstream lines(readFileBytes(file));
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    // Each line is the hex bits of a double, a comma, and the expected text. Number text holds no
    // comma, so the first one is the separator.
    std::size_t comma = line.find(',');
    ASSERT_NE(comma, std::string::npos) << line;
    double x = std::bit_cast<double>(std::stoull(line.substr(0, comma), nullptr, 16));
    EXPECT_EQ(numberText(x), line.substr(comma + 1)) << line;
    ++checked;
  }
  // Unlike the floor in the test above, this count is exact: a truncated sample fails.
  EXPECT_EQ(checked, 4000);
}

// ----------------------------------------------------------------------------
// String text

TEST(StringText, EscapeTable) {
  struct {
    // A std::string rather than a char pointer, since one row contains a NUL byte and needs its
    // explicit length of 4. In the U+2028 row the literal is split before b and c because a hex
    // escape would otherwise take those letters as further hex digits.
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
  // An int counter, as an unsigned char would wrap to 0 after 255 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    // The y after the byte keeps a UTF-8 lead byte from being completed, so each byte from 0x80 up
    // is malformed here in both lengths.
    const std::string in = "x" + std::string(1, static_cast<char>(b)) + "y";
    for (bool html : {false, true}) {
      std::string longer = stringText(in + tail, html);
      // Cuts the 300 tail letters from just before the closing quote. For < with html on, the
      // short text has 10 characters and the long one 310; erasing 300 at index 9 leaves the quote
      // in place. This works because the letter a is written as itself.
      longer.erase(longer.size() - 1 - tail.size(), tail.size());
      EXPECT_EQ(stringText(in, html), longer) << "byte " << b << (html ? " html" : "");
    }
  }
}

TEST(StringText, AppendsToWhatIsThere) {
  std::string out = "x:";
  // Both writers append, so callers can build a larger text in one buffer; neither may clear out.
  writeJSONString(out, "y", true);
  writeNumberText(out, -2.5);
  EXPECT_EQ(out, "x:\"y\"-2.5");
}

// ----------------------------------------------------------------------------
// Canonical text

TEST(Canonical, ScalarsAtTheRoot) {
  jsonBuilder b;
  b.beginArray();
  b.null();
  b.boolean(true);
  b.boolean(false);
  b.number(-0.0);
  b.string("<&>");
  b.end();
  jsonDoc d = b.finish();
  std::string out;
  // Written one by one through writeJSONScalar, which adds no separator of its own; the loop
  // supplies the spaces.
  for (jsonValue e : elements(rootOf(d))) {
    writeJSONScalar(out, e);
    out += ' ';
  }
  EXPECT_EQ(out, "null true false -0 \"<&>\" ");
}

TEST(Canonical, SortsKeysSkipsReplacedMembersAndNests) {
  // {"b":[{"y":1,"x":[]},{}],"a":{"k":"v"},"b":{"z":null,"":2}}
  jsonBuilder b;
  b.beginObject();
  b.key("b");
  b.beginArray();
  b.beginObject();
  b.key("y");
  b.number(1);
  b.key("x");
  b.beginArray();
  b.end();
  b.end();
  b.beginObject();
  b.end();
  b.end();
  b.key("a");
  b.beginObject();
  b.key("k");
  b.string("v");
  b.end();
  b.key("b");
  b.beginObject();
  b.key("z");
  b.null();
  b.key("");
  b.number(2);
  b.end();
  b.end();
  jsonDoc d = b.finish();
  // The first b, with its nested array, is dead and must leave no trace, not even a comma. The
  // empty key sorts before z.
  EXPECT_EQ(canonical(rootOf(d)), R"({"a":{"k":"v"},"b":{"":2,"z":null}})");
  // A member value is written on its own, from its place in the tape.
  EXPECT_EQ(canonical(rootOf(d).find("b")), R"({"":2,"z":null})");
  // The sort of members must leave the text already in the buffer untouched.
  std::string out = "prefix";
  writeCanonical(out, rootOf(d).find("a"));
  EXPECT_EQ(out, R"(prefix{"k":"v"})");
}

TEST(Canonical, SortsManyKeysAndKeysSharingLongPrefixes) {
  std::vector<std::string> keys = {"merchant_rows", "merchant_net", "merchant", "m", "",
                                   std::string("a\0b", 3), "a", "a\x01", "\xe9", "\x7f",
                                   "platform_commission", "platform_commissions"};
  // Added in descending order, k19 down to k10, so that document order differs from sorted order.
  for (int i = 19; i >= 10; --i) keys.push_back("k" + std::to_string(i));
  std::vector<std::string> sorted = keys;
  std::sort(sorted.begin(), sorted.end());  // std::string orders bytes as unsigned
  // Scalar members only (the flat path), then with one nested member.
  for (bool nested : {false, true}) {
    jsonBuilder b;
    b.beginObject();
    for (const std::string& k : keys) {
      b.key(k);
      if (nested && k == "m") {
        b.beginArray();
        b.number(1);
        b.end();
      } else {
        // The value is the key's length, so a value written under the wrong key shows up unless
        // the two lengths match.
        b.number(static_cast<double>(k.size()));
      }
    }
    b.end();
    jsonDoc d = b.finish();
    std::string expect = "{";
    for (const std::string& k : sorted) {
      // Only the opening brace is there before the first member, so a size above 1 means a comma
      // is due. This holds even though the first key is empty, as its quotes are still written.
      if (expect.size() > 1) expect += ',';
      writeJSONString(expect, k, false);
      expect += ':';
      // The conditional is evaluated before the append: [1] for the nested member, the length for
      // the others.
      expect += nested && k == "m" ? "[1]" : std::to_string(k.size());
    }
    expect += '}';
    EXPECT_EQ(canonical(rootOf(d)), expect) << nested;
  }
}

TEST(Canonical, EdgeTable) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"b": 1.50, "a": [true, null, "x"], "A": {}})", R"({"A":{},"a":[true,null,"x"],"b":1.5})"},
      {"{\"z\":1,\"\xc3\xa9\":2,\"a\":3,\"ab\":4,\"\":5,\"B\":6}",
       "{\"\":5,\"B\":6,\"a\":3,\"ab\":4,\"z\":1,\"\xc3\xa9\":2}"},
      {R"({"\u0062":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"note":"tab\there <b> & \u00E9 \u2028 \/ \u001B"})",
       "{\"note\":\"tab\\there <b> & \xc3\xa9 \\u2028 / \\u001b\"}"},
      {R"({"a":1,"a":2,"\u0061":3})", R"({"a":3})"},
      {R"({"s":"\ud800"})", "{\"s\":\"\xef\xbf\xbd\"}"},
      {R"({"e":[],"o":{},"n":null})", R"({"e":[],"n":null,"o":{}})"},
      {"{ \"o\" : { } ,\n\t\"n\":null ,\"e\" : [ ] }\r\n", R"({"e":[],"n":null,"o":{}})"},
      // No normalisation: e + U+0301 sorts before U+00E9 by its bytes.
      {R"({"\u00e9":1,"e\u0301":2})", "{\"e\xcc\x81\":2,\"\xc3\xa9\":1}"},
      // A key with a quotation mark sorts by the byte 0x22 and is written escaped.
      {R"({"a":1,"\"":2,"!":3,"#":4})", R"({"!":3,"\"":2,"#":4,"a":1})"},
      // UTF-8 byte order: U+FB33 before U+1F600.
      {R"({"\ud83d\ude00":1,"\ufb33":2})", "{\"\xef\xac\xb3\":2,\"\xf0\x9f\x98\x80\":1}"},
      {R"([-0,-0.0,0e5,1E+2,1e-400,-1e-400,9007199254740993])", "[-0,-0,0,100,0,-0,9007199254740992]"},
      {R"({"a":{"x":1},"a":{"y":2}})", R"({"a":{"y":2}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonicalOf(c.in), c.out) << c.in;
}

TEST(Canonical, WorkedPayloadDigest) {
  auto doc = readJSON(R"({"b": 1.50, "a": [true, null, "x"], "A": {}})", readMode::wholeText);
  ASSERT_TRUE(doc);
  // The hash is over {"A":{},"a":[true,null,"x"],"b":1.5}, so a change to key order, spacing or
  // number layout changes it.
  EXPECT_EQ(payloadDigest(rootOf(*doc)),
            "b54d64f9136312d169e34860d30392ac4994dac7ced20f4d937737636c12efc0");
  auto empty = readJSON("{}", readMode::wholeText);
  ASSERT_TRUE(empty);
  // The hash of the two bytes {}.
  EXPECT_EQ(payloadDigest(rootOf(*empty)),
            "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
}

TEST(Canonical, TenThousandLevelsOnASmallStack) {
  jsonBuilder b;
  for (int i = 0; i < 10000; ++i) {
    // Even levels are arrays and odd ones objects, so the innermost, 9999, is an object and the
    // number 7 is the value of its key.
    if (i % 2) {
      b.beginObject();
      b.key("k");
    } else {
      b.beginArray();
    }
  }
  b.number(7);
  for (int i = 0; i < 10000; ++i) b.end();
  jsonDoc d = b.finish();
  std::string text, digest;
  // Only the writing and hashing run on the small stack; the document is built before and the
  // results are compared after.
  auto work = [&] {
    text = canonical(rootOf(d));
    digest = payloadDigest(rootOf(d));
  };
  ASSERT_TRUE(runOnSmallStack(1024 * 1024, work));
  std::string expect;
  for (int i = 0; i < 10000; ++i) expect += i % 2 ? "{\"k\":" : "[";
  expect += "7";
  // Closers run from the innermost level outwards, starting with } for level 9999 and ending with
  // ] for level 0.
  for (int i = 9999; i >= 0; --i) expect += i % 2 ? "}" : "]";
  EXPECT_EQ(text, expect);
  EXPECT_EQ(digest, sha256Hex(expect));
}

TEST(Canonical, PayloadDigestStreamsLargePayloads) {
  // Rows with unsorted keys, escapes and non-ASCII text, plus a string longer
  // than the hashing buffer, so that writes straddle its refills.
  jsonBuilder b;
  b.beginObject();
  b.key("rows");
  b.beginArray();
  for (int i = 0; i < 6000; ++i) {
    b.beginObject();
    b.key("net");
    // Gives both whole and fractional values: row 1 is 1.25 and row 4 is 5.
    b.number(i * 1.25);
    b.key("o");
    b.string("M" + std::to_string(i) + "\xe5\x95\x86\"\n\xe2\x80\xa8");
    b.key("food");
    b.number(-i);
    b.key("a key longer than sixteen bytes, \"quoted\"");
    // Row 0 multiplies a negative number by zero and so holds -0, which must survive the round
    // trip below; the integer -i of the same row is plain 0.
    b.number(-1.2345678901234567e-200 * i);
    b.end();
  }
  b.end();
  b.key("long");
  // The backslash becomes two bytes, and it falls deep inside the string, so an escape is met in
  // the middle of a long copied run.
  b.string(std::string(200000, 'x') + "\\" + std::string(70000, 'y'));
  b.key("after");
  b.string("end");
  b.end();
  jsonDoc d = b.finish();
  std::string text = canonical(rootOf(d));
  // Makes sure the text is more than three times 64 KiB, so the digest really has to be computed
  // in several parts. The long string alone passes this, with over 270000 bytes.
  ASSERT_GT(text.size(), 3u * 64 * 1024);
  EXPECT_EQ(payloadDigest(rootOf(d)), sha256Hex(text));
  // after was added last but sorts first. The 23 characters up to the opening quote of the long
  // string plus 27 x make 50.
  EXPECT_EQ(text.substr(0, 50), "{\"after\":\"end\",\"long\":\"" + std::string(27, 'x'));
  auto back = readJSON(text, readMode::wholeText);
  ASSERT_TRUE(back) << back.error();
  // Holds although the two tapes differ: members were reordered by the writer, and whole numbers
  // come back as exact integers, where the builder was given doubles. Equality ignores member
  // order and compares numbers after conversion to double.
  EXPECT_TRUE(rootOf(*back) == rootOf(d));
}

// ----------------------------------------------------------------------------
// Public canonicalisation corpora

TEST(Canonical, VectorsReferenceTestdata) {
  std::filesystem::path dir = vectorsDir() / "jcs";
  SKIP_WITHOUT_VECTORS(dir);
  for (const char* name : {"arrays", "french", "structures", "unicode", "values", "weird"}) {
    std::string file = std::string(name) + ".json";
    // The reference orders keys by UTF-16 units; this form by UTF-8 bytes,
    // which moves one key of "weird": its expected text is the adjusted one.
    std::filesystem::path expected = std::string(name) == "weird"
                                         ? dir / "adjusted" / file
                                         : dir / "testdata" / "output" / file;
    // Compared byte for byte. Canonical text ends without a newline, so an expected file must too.
    EXPECT_EQ(canonicalOf(readFileBytes(dir / "testdata" / "input" / file)), readFileBytes(expected))
        << name;
  }
}

// Undoes the escaping of the corpus table: \\ is a backslash, \xHH a byte.
std::string unescapeTableText(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The doubled backslash is tested first, so \\x41 gives a backslash and the plain letters x41,
    // not the byte 0x41.
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      // The bound i + 3 < size guarantees two characters here. For \x0a the pair is 0a, giving
      // byte 10; the skip of 3 and the loop's own step pass all four characters.
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      // A backslash that starts neither form is kept as it is.
      out += s[i];
    }
  }
  return out;
}

TEST(Canonical, VectorsDifferencesFromTheReference) {
  std::filesystem::path file = vectorsDir() / "jcs" / "differences.tsv";
  SKIP_WITHOUT_VECTORS(file);
  int checked = 0;
  for (const std::vector<std::string>& cols : tsvRows(file)) {
    ASSERT_GE(cols.size(), 4u) << cols[0];
    // The second column is the escaped input and the fourth the hex of the expected text. A read
    // fault also ends up as hex here, so a failing row may have to be decoded to see the message.
    EXPECT_EQ(toHex(canonicalOf(unescapeTableText(cols[1]))), cols[3]) << cols[0];
    ++checked;
  }
  EXPECT_GE(checked, 10);
}

}  // namespace
}  // namespace witness

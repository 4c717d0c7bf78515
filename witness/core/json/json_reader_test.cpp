/*
 * Checks the reader mostly by round trip: a text goes through readJSON, and the tape it builds is
 * written back by canonical and compared with the expected text. One comparison thus covers token
 * decoding, settling of duplicate names and number conversion together. Where canonical text would
 * hide a difference, the cases look at the nodes themselves: their flags, raw bits, count and
 * capacity. Faults are compared as whole messages, byte offset included. The last group runs the
 * same path over tables of vectors, in one or both read modes, through expectVerdict.
 */
#include "witness/core/json/json_reader.h"

#include <gtest/gtest.h>

#include "witness/core/test_support.h"

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_writer.h"

namespace witness {
namespace {

// The canonical text of what text reads as, or "FAULT: " and the description.
std::string canon(std::string text, readMode mode = readMode::wholeText) {
  auto d = readJSON(std::move(text), mode);
  if (!d) return "FAULT: " + d.error();
  return canonical(rootOf(*d));
}

// Returns a fixed phrase when the text reads well, so a case that wrongly succeeds shows up as a
// plain string mismatch.
std::string faultOf(std::string text, readMode mode = readMode::wholeText) {
  auto d = readJSON(std::move(text), mode);
  return d ? std::string("no fault") : d.error();
}

// Both sides are std::string, not char pointers, so that a case can hold a NUL byte when it is
// built with an explicit length.
struct textCase {
  std::string input;
  std::string expected;
};

TEST(JsonReader, StringEscapesSurrogatesAndRepair) {
  const std::string fffd = "\xEF\xBF\xBD";
  const textCase cases[] = {
      {R"(["\ud800\ud83d\ude00"])", "[\"" + fffd + "\xF0\x9F\x98\x80\"]"},
      {R"(["\ude00\ud83d"])", "[\"" + fffd + fffd + "\"]"},
      {R"(["\ud800"])", "[\"" + fffd + "\"]"},
      {R"(["\ud800x"])", "[\"" + fffd + "x\"]"},
      {R"(["\uD834\uDD1E"])", "[\"\xF0\x9D\x84\x9E\"]"},
      {R"(["\ud800\n"])", "[\"" + fffd + "\\n\"]"},
      {R"(["\ud800\u0041"])", "[\"" + fffd + "A\"]"},
      {R"(["\"\\\/\b\f\n\r\t"])", R"(["\"\\/\b\f\n\r\t"])"},
      {R"(["A\u0000B\u00e9\u00E9"])", "[\"A\\u0000B\xC3\xA9\xC3\xA9\"]"},
      {"[\"\xE2\x82x\"]", "[\"" + fffd + fffd + "x\"]"},
      {"[\"\xC0\x80\"]", "[\"" + fffd + fffd + "\"]"},
      {"[\"\xED\xA0\x80\"]", "[\"" + fffd + fffd + fffd + "\"]"},
      {"[\"\xFF\"]", "[\"" + fffd + "\"]"},
      {"[\"\xF4\x90\x80\x80\"]", "[\"" + fffd + fffd + fffd + fffd + "\"]"},
      {"[\"\xF0\x9F\x98\"]", "[\"" + fffd + fffd + fffd + "\"]"},
      // Well-formed multi-byte text stays as it is, also after a repair.
      {"[\"\xE4\xB8\xAD\xFF\xE6\x96\x87\xF4\x8F\xBF\xBF\"]",
       "[\"\xE4\xB8\xAD" + fffd + "\xE6\x96\x87\xF4\x8F\xBF\xBF\"]"},
      // Long runs cross the 16-byte scan blocks.
      {"[\"0123456789abcdef0123456789\\u0041bcdef\xFF" "0123456789abcdef\"]",
       "[\"0123456789abcdef0123456789Abcdef" + fffd + "0123456789abcdef\"]"},
  };
  for (const textCase& c : cases) EXPECT_EQ(canon(c.input), c.expected) << c.input;
}

TEST(JsonReader, PlainStringsPointIntoTheSourceAndDecodedOnesIntoExtra) {
  // The literal is spliced from three pieces because \x is not an escape inside a raw literal; the
  // third string is "caf" followed by the bytes C3 A9.
  auto d = readJSON(R"(["plain text 0123456789", "\u4e2d", "caf)" "\xC3\xA9" R"("])",
                    readMode::wholeText);
  ASSERT_TRUE(d);
  std::vector<jsonValue> e;
  for (jsonValue v : elements(rootOf(*d))) e.push_back(v);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].node().flags & kInExtra, 0);
  EXPECT_EQ(e[0].text(), "plain text 0123456789");
  EXPECT_NE(e[1].node().flags & kInExtra, 0);
  EXPECT_EQ(e[1].text(), "\xE4\xB8\xAD");
  // Being non-ASCII does not make a string a decoded one: well-formed bytes need no change, so
  // this one stays in the source.
  EXPECT_EQ(e[2].node().flags & kInExtra, 0);
  EXPECT_EQ(e[2].text(), "caf\xC3\xA9");
  EXPECT_EQ(d->root, 0u);
}

TEST(JsonReader, LaterDuplicateNameWinsAfterUnescaping) {
  const textCase cases[] = {
      {R"({"a":1,"a":2,"\u0061":3})", R"({"a":3})"},
      {R"({"a":{"x":1},"a":{"y":2}})", R"({"a":{"y":2}})"},
      {R"({"a":0, "a":-0})", R"({"a":-0})"},
      {R"({"b":1,"a":[1,{"c":1,"c":[]}],"b":{}})", R"({"a":[1,{"c":[]}],"b":{}})"},
      {R"({"\u0062":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"z":1,"é":2,"a":3,"ab":4,"":5,"B":6})", R"({"":5,"B":6,"a":3,"ab":4,"z":1,"é":2})"},
      {R"({"b": 1.50, "a": [true, null, "x"], "A": {}})", R"({"A":{},"a":[true,null,"x"],"b":1.5})"},
      // Names that share their first eight bytes, or differ only by a trailing NUL.
      {R"({"abcdefgh2":1,"abcdefgh1":2,"abcdefgh":3,"abcdefgh1":4})",
       R"({"abcdefgh":3,"abcdefgh1":4,"abcdefgh2":1})"},
      {"{\"a\\u0000\":1,\"a\":2,\"a\\u0000\":3}", "{\"a\":2,\"a\\u0000\":3}"},
  };
  for (const textCase& c : cases) EXPECT_EQ(canon(c.input), c.expected) << c.input;

  auto d = readJSON(R"({"a":1,"b":2,"a":3})", readMode::wholeText);
  ASSERT_TRUE(d);
  jsonValue root = rootOf(*d);
  // The reader counted three members from the commas; settleObject replaces that with the two live
  // ones.
  EXPECT_EQ(root.size(), 2u);
  EXPECT_EQ(root.find("a").number(), 3);
  // Ascending names are flagged so that the writer need not sort them.
  auto sorted = readJSON(R"({"":0,"a":{"x":1,"y":2},"b":1})", readMode::wholeText);
  // Node 0 is the outermost object, as containers are pushed before their contents.
  ASSERT_TRUE(sorted);
  EXPECT_NE(sorted->nodes[0].flags & kSortedKeys, 0);
  // The live members here are "b" at node 3 and "a" at node 5. Taken in key order their positions
  // run 5, 3, so the flag must stay clear or the writer would emit "b" first.
  EXPECT_EQ(d->nodes[0].flags & kSortedKeys, 0);
}

// Each literal is rounded to a double and then written with the shortest digits that read back as
// that double, so the expected text often differs from the input.
TEST(JsonReader, NumbersReadAsTheNearestDouble) {
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one, ...992.
  // 2.4703282292062328e-324 is just over half the smallest subnormal and rounds up to it.
  // Underflow is no fault and keeps the sign. The exponent -18446744073709551616 is -2^64: a
  // 64-bit counter that wrapped would see 0 and give 1.
  const textCase cases[] = {
      {"1.50", "1.5"},
      {"100.0", "100"},
      {"1e2", "100"},
      {"1E+2", "100"},
      {"0.1", "0.1"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"-0", "-0"},
      {"-0.0", "-0"},
      {"-0e7", "-0"},
      {"0e5", "0"},
      {"1e20", "100000000000000000000"},
      {"1e21", "1e+21"},
      {"999999999999999999999", "1e+21"},
      {"1.5e300", "1.5e+300"},
      {"0.0000001", "1e-7"},
      {"5e-324", "5e-324"},
      {"2.4703282292062328e-324", "5e-324"},
      {"12345678901234567890", "12345678901234567000"},
      {"9007199254740993", "9007199254740992"},
      {"-9223372036854775809", "-9223372036854776000"},
      {"-123456789012345678", "-123456789012345680"},
      {"999999999999999999", "1000000000000000000"},
      {"1e-400", "0"},
      {"-1e-400", "-0"},
      {"1.7976931348623158e308", "1.7976931348623157e+308"},
      {"1e0000000000000000000001", "10"},
      {"1e-18446744073709551616", "0"},
      {"-0.00e-01234567890123456789", "-0"},
      {"123.456e-789", "0"},
  };
  for (const textCase& c : cases) EXPECT_EQ(canon(c.input), c.expected) << c.input;
}

TEST(JsonReader, IntegerLiteralsWithin64BitsAreHeldExactly) {
  // One literal with the flags its node must carry; which of the last two fields is compared
  // depends on kExactInt.
  struct intCase {
    const char* literal;
    std::uint8_t flags;
    std::int64_t exact;  // when kExactInt
    double value;        // otherwise
  };
  // kIntLiteral alone marks a literal written as an integer whose node holds a double.
  const std::uint8_t exactInt = kIntLiteral | kExactInt;
  // The borders are 2^63 - 1 and -2^63; one step beyond either is held as a double. "-0" is not
  // exact because an int64 has no negative zero. "1.0" and "1e2" carry no flag, although their
  // values are whole.
  const intCase cases[] = {
      {"0", exactInt, 0, 0},
      {"-5", exactInt, -5, 0},
      {"123456789012345678", exactInt, 123456789012345678, 0},
      {"9223372036854775807", exactInt, INT64_MAX, 0},
      {"-9223372036854775808", exactInt, INT64_MIN, 0},
      {"9223372036854775808", kIntLiteral, 0, 9223372036854775808.0},
      {"-9223372036854775809", kIntLiteral, 0, -9223372036854775808.0},
      {"12345678901234567890", kIntLiteral, 0, 12345678901234567890.0},
      {"-0", kIntLiteral, 0, -0.0},
      {"1.0", 0, 0, 1.0},
      {"1e2", 0, 0, 100.0},
  };
  for (const intCase& c : cases) {
    auto d = readJSON(c.literal, readMode::wholeText);
    ASSERT_TRUE(d) << c.literal;
    const jsonNode& n = d->nodes[0];
    EXPECT_EQ(n.flags, c.flags) << c.literal;
    // The same 64 bits hold either an int64 or a double, and the flag says which. The double is
    // compared by its bits because -0.0 == 0.0 would let a lost sign pass.
    if (n.flags & kExactInt)
      EXPECT_EQ(static_cast<std::int64_t>(n.bits()), c.exact) << c.literal;
    else
      EXPECT_EQ(n.bits(), std::bit_cast<std::uint64_t>(c.value)) << c.literal;
  }
}

TEST(JsonReader, OverflowingNumbersAreFaultsUnlessLenient) {
  const std::string huge = "0.4e00669999999999999999999999999999999999999999999999999999999999999"
                           "99999999999999999999999999999999999999999999999999999999999969999999006";
  // huge.c_str() keeps all elements of the braced list the same type, const char*, which the
  // range-for needs to deduce it. 1.797693134862315808e308 is just past the point where rounding
  // leaves the largest double, while 1.7976931348623158e308, accepted above, is just short of it.
  for (std::string lit : {"1e309", "-1e309", "1.8e308", "1.797693134862315808e308",
                          "1e+18446744073709551616", "-123123e100000", huge.c_str()}) {
    // The offset is that of the literal's first byte, 1 after the '[', not that of the digit or
    // exponent that made it too large.
    EXPECT_EQ(faultOf("[" + lit + "]"), "number at byte 1 out of range") << lit;
    auto lenient = readJSON("[" + lit + "]", readMode::wholeText, true);
    ASSERT_TRUE(lenient) << lit;
    EXPECT_EQ(canonical(rootOf(*lenient)), "[0]");
  }
  // Lenient reading still checks the syntax.
  EXPECT_FALSE(readJSON("[1.]", readMode::wholeText, true));
}

// A truncated text reports its own length as the offset, whatever token was being read; any other
// fault names the byte that could not be accepted.
TEST(JsonReader, FaultsNameWhatWentWrongAndWhere) {
  const textCase cases[] = {
      {"", "unexpected end of input at byte 0"},
      {" \n\t\r", "unexpected end of input at byte 4"},
      {"[1,2", "unexpected end of input at byte 4"},
      {"{\"a\"", "unexpected end of input at byte 4"},
      {"[\"abc", "unexpected end of input at byte 5"},
      {"[\"ab\\u12", "unexpected end of input at byte 8"},
      {"tru", "unexpected end of input at byte 3"},
      {"-", "unexpected end of input at byte 1"},
      {"\xEF\xBB\xBF{}", "byte-order mark at byte 0"},
      {"{\"a\":1,\"b\":[1,2] ]", "invalid JSON at byte 17: expected ',' or '}'"},
      {"[1 2]", "invalid JSON at byte 3: expected ',' or ']'"},
      {"{\"a\" 1}", "invalid JSON at byte 5: expected ':'"},
      {"{\"a\":1,}", "invalid JSON at byte 7: expected '\"'"},
      {"{'a':1}", "invalid JSON at byte 1: expected '\"'"},
      {"[1,]", "invalid JSON at byte 3: expected a value"},
      {"[\"a\tb\"]", "invalid JSON at byte 3: control character in string"},
      {"[\"a\\x41\"]", "invalid JSON at byte 3: invalid escape"},
      {"[\"\\u12G4\"]", "invalid JSON at byte 6: invalid \\u escape"},
      {"[True]", "invalid JSON at byte 1: expected a value"},
      {"[nul]", "invalid JSON at byte 4: invalid literal"},
      {"[01]", "invalid JSON at byte 2: expected ',' or ']'"},
      {"[1.e5]", "invalid JSON at byte 3: expected a digit"},
      {"[-x]", "invalid JSON at byte 2: expected a digit"},
      {"[1e+]", "invalid JSON at byte 4: expected a digit"},
      {"{} x", "invalid JSON at byte 3: unexpected data after the value"},
  };
  // The further texts below are read in firstValue mode, so they must fail within the value itself
  // and not because of bytes after it.
  for (const textCase& c : cases) EXPECT_EQ(faultOf(c.input), c.expected) << c.input;
  // Other malformed texts that must fail: no plus sign, bare point, other
  // whitespace, upper-case literals, a raw NUL, a lone minus before the value.
  for (const std::string& bad : std::vector<std::string>{"[+1]", "[.5]", "[\f1]", "[\v1]", "[NaN]", "[Infinity]", "[-]",
                          "[\"\\'\"]", std::string("[\"\0\"]", 5), "[1,,2]", "[[]", "{\"a\":}",
                          "\"\\ud800\\u\""})
    EXPECT_FALSE(readJSON(bad, readMode::firstValue)) << bad;
}

// Every case is read in both modes: the first value alone is accepted, and the same text as a
// whole is a syntax fault.
TEST(JsonReader, FirstValueModeIgnoresWhatFollows) {
  const textCase cases[] = {
      {"  {\"a\":1} this is not looked at \xFF\xFE", "{\"a\":1}"},
      {"null,garbage", "null"},
      {"[1]]", "[1]"},
      {"\"\"x", "\"\""},
      {std::string("123\0", 4), "123"},
      {"0123", "0"},
      {"2@", "2"},
      {"{}}", "{}"},
      {"[][", "[]"},
      {"\"x\"\"unterminated", "\"x\""},
  };
  for (const textCase& c : cases) {
    EXPECT_EQ(canon(c.input, readMode::firstValue), c.expected) << c.input;
    // The prefix also shows that trailing bytes are not taken for a truncation.
    EXPECT_TRUE(faultOf(c.input).starts_with("invalid JSON at byte ")) << c.input;
  }
  // Whitespace after the value is fine in both modes; long runs of it too,
  // but no other byte, however deep into a run it stands.
  EXPECT_EQ(canon(" [1] \r\n\t", readMode::wholeText), "[1]");
  // The run is 20 + 2 + 17 = 39 bytes, so skipSpace takes two full 16-byte blocks and has 7 bytes
  // left. Before a '[' with enough text after it they are found by the block mask; at the end of
  // the text the byte loop takes them.
  std::string run = std::string(20, ' ') + "\r\n" + std::string(17, '\t');
  EXPECT_EQ(canon(run + "[1" + run + "," + run + "2]" + run), "[1,2]");
  // The form feed stands at 2 + 39 = 41; JSON does not count it as whitespace.
  EXPECT_EQ(faultOf("[1" + run + "\f]"), "invalid JSON at byte 41: expected ',' or ']'");
  EXPECT_EQ(faultOf("", readMode::firstValue), "unexpected end of input at byte 0");
  EXPECT_EQ(faultOf("   ", readMode::firstValue), "unexpected end of input at byte 3");
  EXPECT_EQ(faultOf("1.", readMode::firstValue), "unexpected end of input at byte 2");
}

// A document with depth containers open at its deepest point; with mixed,
// every second one is an object holding the next under the name "k".
std::string nested(int depth, bool mixed) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    bool object = mixed && i % 2 == 1;
    // The innermost object gets no key, as nothing follows to be its value: nested(2, true) is
    // [{}] and nested(3, true) is [{"k":[]}].
    open += !object ? "[" : i + 1 < depth ? "{\"k\":" : "{";
    close += object ? "}" : "]";
  }
  // Closers were collected in opening order, so they are reversed to close the innermost first.
  return open + std::string(close.rbegin(), close.rend());
}

TEST(JsonReader, AtMost10000ContainersMayBeOpen) {
  for (bool mixed : {false, true}) {
    std::string ok = nested(10000, mixed);
    // The texts are compared inside EXPECT_TRUE so that a failure does not print tens of thousands
    // of brackets.
    EXPECT_TRUE(canon(ok) == ok) << "mixed " << mixed;
    std::string deep = nested(10001, mixed);
    auto d = readJSON(deep, readMode::firstValue);
    ASSERT_FALSE(d);
    // In the mixed text 5000 objects of five bytes each, {"k":, and 5000 one-byte arrays come
    // first, which makes 30000.
    std::size_t at = mixed ? 5 * 5000 + 5000 : 10000;  // byte of the 10001st opening
    EXPECT_EQ(d.error(), "nesting deeper than 10000 at byte " + std::to_string(at));
  }
  // The limit counts open containers, not the total of them.
  std::string wide = "[" + nested(10000 - 1, false) + "," + nested(10000 - 1, true) + "]";
  EXPECT_TRUE(readJSON(wide, readMode::wholeText));
  // Truncated deep openings fail by depth first.
  EXPECT_EQ(faultOf(std::string(100000, '[')), "nesting deeper than 10000 at byte 10000");
}

TEST(JsonReader, DeepDocumentReadsOnASmallStack) {
  // The text is built on the normal stack beforehand, and the results come back through this
  // struct, so that the reading is the deep work done on the small stack.
  struct result {
    std::string text;
    bool ok = false;
    std::size_t nodes = 0;
  } r;
  r.text = nested(10000, true);
  // 256 KiB over 10000 levels is about 26 bytes a level, too little for a call frame each; the
  // reader passes because its open containers are in a vector.
  ASSERT_TRUE(runOnSmallStack(256 * 1024, [&r] {
    auto d = readJSON(r.text, readMode::wholeText);
    r.ok = d.has_value();
    if (d) r.nodes = d->nodes.size();
  }));
  EXPECT_TRUE(r.ok);
  // There are 10000 containers, and each of the 5000 objects except the empty innermost one adds a
  // key node.
  EXPECT_EQ(r.nodes, 10000u + 5000u - 1);
}

// The tape holds what the text builds: bytes after the first value, or inside
// strings, that look like structure cost no nodes, and a long array grows the
// tape by doubling, to at most twice its node count.
TEST(JsonReader, TapeFollowsWhatIsBuilt) {
  std::string junk;
  for (int i = 0; i < (50 << 20) / 4; ++i) junk += ",[{:";  // 50 MiB
  std::string afterFirst = "[0]" + junk;
  std::string inString = "[\"" + junk + "\"]";
  for (const std::string* text : {&afterFirst, &inString}) {
    auto d = readJSON(*text, readMode::firstValue);
    ASSERT_TRUE(d) << d.error();
    // One node for the array and one for its only element.
    EXPECT_EQ(d->nodes.size(), 2u);
    // The first growth asks for 64 nodes, and nothing here needs a second one.
    EXPECT_LE(d->nodes.capacity(), 64u);
  }

  std::string zeros = "[0";
  for (int i = 1; i < 1'000'000; ++i) zeros += ",0";
  zeros += "]";
  // Doubling from 64 reaches 1,048,576, enough for the array node and its million zeros.
  auto d = readJSON(zeros, readMode::wholeText);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->nodes.size(), 1'000'001u);
  EXPECT_LE(d->nodes.capacity(), 2 * d->nodes.size());
}

// ---- Public corpora ----------------------------------------------------------

std::string hexOf(std::string_view s) {
  static const char digits[] = "0123456789abcdef";
  std::string h;
  // The bytes are taken as unsigned because a negative char would index outside the digit table.
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

std::string bytesOfHex(std::string_view spaced) {
  std::string out;
  // The step depends on what is found, one for a space and two for a pair of digits, so the loop
  // header has none. The i + 1 bound ensures that a full pair is there to read.
  for (std::size_t i = 0; i + 1 < spaced.size();) {
    if (spaced[i] == ' ') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(std::string(spaced.substr(i, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

// Checks one expected verdict: "ACCEPT..." with the canonical text whose hex
// (or digest, for check == digest) is given, or "FAULT...".
enum class check { hex, digest };
// A failed ASSERT here returns from this helper only, so the caller's loop goes on to the next
// row.
void expectVerdict(const std::string& name, const std::string& text, readMode mode,
                   const std::string& verdict, const std::string& want, check how) {
  auto d = readJSON(text, mode);
  const char* m = mode == readMode::wholeText ? " (whole text)" : " (first value)";
  // Only the failure is checked, not its message.
  if (verdict.starts_with("FAULT")) {
    EXPECT_FALSE(d) << name << m;
    return;
  }
  // An unknown verdict fails instead of passing unnoticed.
  ASSERT_TRUE(verdict.starts_with("ACCEPT")) << name << ": " << verdict;
  ASSERT_TRUE(d) << name << m << ": " << d.error();
  std::string c = canonical(rootOf(*d));
  if (how == check::hex)
    EXPECT_EQ(hexOf(c), want) << name << m;
  else
    EXPECT_EQ(sha256Hex(c), want) << name << m;
}

TEST(JsonReaderCorpus, ParsingSuiteInBothModes) {
  std::filesystem::path dir = vectorsDir() / "json-parsing";
  SKIP_WITHOUT_VECTORS(dir / "expected.tsv");
  auto rows = tsvRows(dir / "expected.tsv");
  // Without a minimum row count an empty or cut-off table would pass with nothing checked.
  ASSERT_GT(rows.size(), 300u);
  for (const auto& r : rows) {
    ASSERT_GE(r.size(), 6u);
    std::string text = readFileBytes(dir / "test_parsing" / r[0]);
    // Each mode has its own verdict column, but both share the canonical text in r[5], since a
    // text accepted in both modes gives the same value.
    expectVerdict(r[0], text, readMode::wholeText, r[2], r[5], check::hex);
    expectVerdict(r[0], text, readMode::firstValue, r[3], r[5], check::hex);
  }
}

TEST(JsonReaderCorpus, TransformSuite) {
  std::filesystem::path dir = vectorsDir() / "json-parsing";
  SKIP_WITHOUT_VECTORS(dir / "transform-expected.tsv");
  auto rows = tsvRows(dir / "transform-expected.tsv");
  ASSERT_GT(rows.size(), 20u);
  for (const auto& r : rows) {
    ASSERT_GE(r.size(), 3u);
    std::string text = readFileBytes(dir / "test_transform" / r[0]);
    expectVerdict(r[0], text, readMode::wholeText, r[1], r[2], check::hex);
  }
}

TEST(JsonReaderCorpus, DepthAndNumberBorders) {
  std::filesystem::path dir = vectorsDir() / "json-parsing" / "extra";
  SKIP_WITHOUT_VECTORS(dir / "expected.tsv");
  auto rows = tsvRows(dir / "expected.tsv");
  ASSERT_GT(rows.size(), 30u);
  for (const auto& r : rows) {
    ASSERT_GE(r.size(), 5u);
    std::string text = readFileBytes(dir / r[0]);
    // This table has one column fewer than the parsing one, and r[4] holds a SHA-256 digest of the
    // canonical text in place of its hex.
    expectVerdict(r[0], text, readMode::wholeText, r[1], r[4], check::digest);
    expectVerdict(r[0], text, readMode::firstValue, r[2], r[4], check::digest);
  }
}

TEST(JsonReaderCorpus, Utf8RepairPerByte) {
  std::filesystem::path file = vectorsDir() / "utf8" / "expected.tsv";
  SKIP_WITHOUT_VECTORS(file);
  auto rows = tsvRows(file);
  ASSERT_GT(rows.size(), 70u);
  for (const auto& r : rows) {
    ASSERT_GE(r.size(), 7u);
    // The bytes are wrapped in quotes and brackets because repair applies to string contents;
    // bare, they would be a syntax fault.
    std::string text = "[\"" + bytesOfHex(r[2]) + "\"]";
    // The eighth column may be absent; a FAULT verdict returns before it is looked at.
    expectVerdict(r[0], text, readMode::wholeText, r[6], r.size() > 7 ? r[7] : "", check::hex);
  }
}

}  // namespace
}  // namespace witness

/*
 * Pins down the canonical JSON text byte by byte, along with the digest taken of it. Documents
 * come either from jsonBuilder, node by node, or from JSON text that canonicalOf reads and writes
 * back. The result is compared with literal text, with text the test assembles itself, or with
 * files under vectorsDir(). The shapes of the documents matter, because the writer takes different
 * paths for flat objects, objects whose live keys already ascend, and nested objects that need
 * sorting. Digest tests check that payloadDigest, which streams through a buffer, equals the hash
 * of the complete text.
 */
#include "witness/core/json/json_builder.h"
#include "witness/core/json/json_writer.h"

#include <gtest/gtest.h>

#include "witness/core/test_support.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_reader.h"

namespace witness {
namespace {

// The canonical text of a JSON text read as a whole document.
std::string canonicalOf(std::string text) {
  auto doc = readJSON(std::move(text), readMode::wholeText);
  // A failed read becomes text that is not JSON, so the caller's comparison fails and carries the
  // reader's error instead of dereferencing a missing document.
  if (!doc) return "READ FAILED: " + doc.error();
  return canonical(rootOf(*doc));
}

// ----------------------------------------------------------------------------
// Canonical text

TEST(Canonical, ScalarsAtTheRoot) {
  jsonBuilder b;
  b.beginArray();
  b.null();
  b.boolean(true);
  b.boolean(false);
  // The sign of negative zero must survive as "-0".
  b.number(-0.0);
  b.string("<&>");
  b.end();
  jsonDoc d = b.finish();
  std::string out;
  for (jsonValue e : elements(rootOf(d))) {
    // Each call appends to out, so the five results collect in one string.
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
  // Closing the root marks the first "b" dead. The live keys "a" and "b" then ascend, so the
  // writer follows the tape without sorting and skips the dead member's eight nodes: its key and
  // the seven nodes of its array.
  b.key("b");
  b.beginObject();
  b.key("z");
  b.null();
  b.key("");
  b.number(2);
  b.end();
  b.end();
  jsonDoc d = b.finish();
  EXPECT_EQ(canonical(rootOf(d)), R"({"a":{"k":"v"},"b":{"":2,"z":null}})");
  // A member value is written on its own, from its place in the tape.
  EXPECT_EQ(canonical(rootOf(d).find("b")), R"({"":2,"z":null})");
  // Existing content shows that writeCanonical appends and does not clear its output.
  std::string out = "prefix";
  writeCanonical(out, rootOf(d).find("a"));
  EXPECT_EQ(out, R"(prefix{"k":"v"})");
}

TEST(Canonical, SortsManyKeysAndKeysSharingLongPrefixes) {
  // "merchant" is exactly eight bytes, so it and its two extensions share one keyPrefix and only
  // later bytes or length can order them. The key with a zero byte needs an explicit length, since
  // a plain literal would stop at "a".
  std::vector<std::string> keys = {"merchant_rows", "merchant_net", "merchant", "m", "",
                                   std::string("a\0b", 3), "a", "a\x01", "\xe9", "\x7f",
                                   "platform_commission", "platform_commissions"};
  // These ten keys bring the total to 22, above the 16 that writeFlatObject sorts in its local
  // array, so the shared scratch is used.
  for (int i = 19; i >= 10; --i) keys.push_back("k" + std::to_string(i));
  std::vector<std::string> sorted = keys;
  std::sort(sorted.begin(), sorted.end());  // std::string orders bytes as unsigned
  // Scalar members only (the flat path), then with one nested member.
  for (bool nested : {false, true}) {
    jsonBuilder b;
    b.beginObject();
    for (const std::string& k : keys) {
      b.key(k);
      // The array takes two nodes, so the object spans 46 instead of the 1 + 2 * 22 = 45 of a flat
      // one and goes through a frame.
      if (nested && k == "m") {
        b.beginArray();
        b.number(1);
        b.end();
      } else {
        b.number(static_cast<double>(k.size()));
      }
    }
    b.end();
    jsonDoc d = b.finish();
    std::string expect = "{";
    for (const std::string& k : sorted) {
      if (expect.size() > 1) expect += ',';
      writeJSONString(expect, k, false);
      expect += ':';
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
  // The digest covers the canonical text {"A":{},"a":[true,null,"x"],"b":1.5}, not the input with
  // its spaces and 1.50.
  EXPECT_EQ(payloadDigest(rootOf(*doc)),
            "b54d64f9136312d169e34860d30392ac4994dac7ced20f4d937737636c12efc0");
  auto empty = readJSON("{}", readMode::wholeText);
  ASSERT_TRUE(empty);
  EXPECT_EQ(payloadDigest(rootOf(*empty)),
            "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
}

TEST(Canonical, TenThousandLevelsOnASmallStack) {
  jsonBuilder b;
  for (int i = 0; i < 10000; ++i) {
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
  auto work = [&] {
    text = canonical(rootOf(d));
    digest = payloadDigest(rootOf(d));
  };
  // One MiB over 10000 levels leaves about 104 bytes per level, too little for a typical recursive
  // walk. The writer keeps its frames in a vector on the heap instead.
  ASSERT_TRUE(runOnSmallStack(1024 * 1024, work));
  std::string expect;
  for (int i = 0; i < 10000; ++i) expect += i % 2 ? "{\"k\":" : "[";
  expect += "7";
  // Closers run from the innermost level outwards; level 9999 is odd, hence an object.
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
    b.number(i * 1.25);
    b.key("o");
    b.string("M" + std::to_string(i) + "\xe5\x95\x86\"\n\xe2\x80\xa8");
    b.key("food");
    b.number(-i);
    b.key("a key longer than sixteen bytes, \"quoted\"");
    // For i = 0 this is a negative zero, written "-0", whereas -i above is an integer zero and
    // gives "0".
    b.number(-1.2345678901234567e-200 * i);
    b.end();
  }
  b.end();
  b.key("long");
  b.string(std::string(200000, 'x') + "\\" + std::string(70000, 'y'));
  b.key("after");
  b.string("end");
  b.end();
  jsonDoc d = b.finish();
  std::string text = canonical(rootOf(d));
  // The long string alone exceeds 270000 bytes, so this bound holds whatever the rows take.
  ASSERT_GT(text.size(), 3u * 64 * 1024);
  EXPECT_EQ(payloadDigest(rootOf(d)), sha256Hex(text));
  // The text before the x run is 23 bytes, and 27 more make 50. It also shows "after" and "long"
  // moved ahead of "rows".
  EXPECT_EQ(text.substr(0, 50), "{\"after\":\"end\",\"long\":\"" + std::string(27, 'x'));
  auto back = readJSON(text, readMode::wholeText);
  ASSERT_TRUE(back) << back.error();
  // Equality has to hold although the members lie in a different order in the two documents.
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
    // Whole files are compared byte for byte, so a trailing newline in an expected file would
    // count as a difference.
    EXPECT_EQ(canonicalOf(readFileBytes(dir / "testdata" / "input" / file)), readFileBytes(expected))
        << name;
  }
}

// Undoes the escaping of the corpus table: \\ is a backslash, \xHH a byte.
std::string unescapeTableText(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      // Four characters are used up: three here and one by the loop. A sequence cut short, such as
      // \x4 at the end, is copied unchanged. An escaped backslash is consumed as a pair, so \\x41
      // yields the text \x41 and not "A".
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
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
    // Column 1 holds the escaped input and column 3 the expected bytes in hex; column 0 only
    // labels failures.
    EXPECT_EQ(toHex(canonicalOf(unescapeTableText(cols[1]))), cols[3]) << cols[0];
    ++checked;
  }
  // Without a minimum count, a table that yields no rows would pass with nothing compared.
  EXPECT_GE(checked, 10);
}

}  // namespace
}  // namespace witness

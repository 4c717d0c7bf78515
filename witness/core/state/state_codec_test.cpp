#include "witness/core/state/state_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace witness {
namespace {

TEST(StateCodec, EncodesCompactlyWithDaysInByteOrderAndHtmlCharactersEscaped) {
  state s;
  s.NodeID = "abc";
  EXPECT_EQ(encodeState(s), R"({"node_id":"abc","seen":{}})");
  s.Seen.set("b", "2");
  s.Seen.set("a<&>", "1");
  s.Seen.set("\xC3\xA9", "3");
  EXPECT_EQ(encodeState(s),
            "{\"node_id\":\"abc\",\"seen\":{\"a\\u003c\\u0026\\u003e\":\"1\",\"b\":\"2\","
            "\"\xC3\xA9\":\"3\"}}");
  state back;
  decodeStateInto(encodeState(s), back);
  EXPECT_EQ(back.NodeID, s.NodeID);
  EXPECT_EQ(back.Seen, s.Seen);
}

TEST(StateCodec, LenientReading) {
  struct Case {
    std::string content;
    std::string id;
    seenDays days;
    bool object = true;  // one well-formed JSON object
  } cases[] = {
      {R"({"node_id":"n","seen":{"d":"c"}})", "n", {{"d", "c"}}},
      {R"({"NODE_ID":"n","Seen":{"d":"c"}})", "n", {{"d", "c"}}},
      {"\xEF\xBB\xBF{\"node_id\":\"n\"}", "", {}, false},           // byte-order mark
      {R"({"node_id":"n","seen":{"d":"c"})", "", {}, false},         // truncated
      {R"({"node_id":"n"} x)", "", {}, false},                       // trailing data
      {"", "", {}, false},
      {"not json", "", {}, false},
      {R"(["n"])", "", {}, false},
      {"null", "", {}, false},
      {R"({"node_id":null,"seen":null})", "", {}},
      {R"({"node_id":5,"seen":[1]})", "", {}},
      {R"({"node_id":"n","node_id":5})", "n", {}},  // a later wrong type leaves it
      {R"({"seen":{"a":1,"b":null,"c":"x","d":1e999}})", "", {{"a", ""}, {"b", ""}, {"c", "x"}, {"d", ""}}},
      {R"({"seen":{"a":"1"},"seen":null})", "", {}},
      {R"({"seen":null,"Seen":{"a":"1"}})", "", {{"a", "1"}}},
      {R"({"seen":{"a":"1"},"SEEN":{"b":"2"}})", "", {{"a", "1"}, {"b", "2"}}},
      {R"({"seen":"text"})", "", {}},
      {R"( {"node_id":"n"} )", "n", {}},
  };
  for (const Case& c : cases) {
    state s;
    EXPECT_EQ(decodeStateInto(c.content, s), c.object) << c.content;
    EXPECT_EQ(s.NodeID, c.id) << c.content;
    EXPECT_EQ(s.Seen, c.days) << c.content;
  }
}

// The file as the node writes it is read without building a document. Every
// text near that form must read exactly as the general lenient reading reads
// it; a leading space sends a text down the general path, so each text is
// compared with itself behind a space. A text reported verbatim must be the
// very text the state encodes to (a save then need not compare the file).
TEST(StateCodec, OwnFormReadsAsTheLenientReadingDoes) {
  state s;
  s.NodeID = "0123456789abcdef0123456789abcdef";
  for (int d = 1; d <= 9; ++d) s.Seen.set("2024-05-0" + std::to_string(d), std::string(64, 'a' + d));
  const std::string own = encodeState(s);

  auto same = [](const std::string& text) {
    state fast, general;
    bool verbatim = true, spaced = true;
    decodeStateInto(text, fast, &verbatim);
    decodeStateInto(" " + text, general, &spaced);
    EXPECT_EQ(fast.NodeID, general.NodeID) << text;
    EXPECT_EQ(fast.Seen, general.Seen) << text;
    if (verbatim) {
      EXPECT_EQ(encodeState(fast), text);
    }
    EXPECT_FALSE(spaced) << text;
    return std::pair{fast, verbatim};
  };
  auto [back, verbatim] = same(own);
  EXPECT_TRUE(verbatim);
  EXPECT_FALSE(same(R"({"node_id":"n","seen":{"a<b":"1"}})").second);
  EXPECT_EQ(back.NodeID, s.NodeID);
  EXPECT_EQ(back.Seen, s.Seen);

  std::vector<std::string> texts = {
      R"({"node_id":"","seen":{}})",
      R"({"node_id":"n","seen":{"b":"1","a":"2"}})",  // days out of order
      R"({"node_id":"n","seen":{"a":"1","a":"2"}})",  // a repeated day: the later wins
      R"({"node_id":"n","seen":{"a":"1",}})",
      R"({"node_id":"n","seen":{"a":1}})",
      R"({"node_id":"n","seen":{"a":"1"}}  )",
      R"({"node_id":"n","seen":{"a":"1"},"seen":{"b":"2"}})",
  };
  // Every prefix, and every byte replaced by one that changes what it means.
  for (std::size_t i = 0; i < own.size(); ++i) texts.push_back(own.substr(0, i));
  for (std::size_t i = 0; i < own.size(); i += 3) {
    for (char c : {'"', '\\', '<', '\x1f', '\x7f', '\xc3', ' ', '}', ',', ':', 'Z'}) {
      std::string t = own;
      t[i] = c;
      texts.push_back(t);
    }
  }
  for (const std::string& t : texts) same(t);
}

// Members next to a block entry ("DAY":"CHAIN" with a short day and a
// 64-digit chain value, which is read sixteen bytes at a time), each between
// block entries so that the fast reading meets it: the result is the general
// lenient reading's, and a text is reported verbatim exactly when it holds no
// byte that the writer escapes.
TEST(StateCodec, MembersNearABlockEntryReadAsTheLenientReadingDoes) {
  const std::string h(64, 'f');
  const std::string before = "\"2024-01-01\":\"" + h + "\",";
  const std::string after = ",\"2024-12-31\":\"" + h + "\",\"2025-01-01\":\"" + h + "\"";
  struct Case {
    std::string member;
    bool verbatim;  // when read as the own form
  } cases[] = {
      {"\"2024-05-01\":\"" + h + "\"", true},
      {"\"2024-05-01\":\"" + std::string(63, 'a') + "\"", true},  // other lengths
      {"\"2024-05-01\":\"" + std::string(65, 'a') + "\"", true},
      {"\"2024-05-01\":\"\"", true},
      {"\"2024-05\":\"" + h + "\"", true},
      {"\"2024-05-01T00:00:0\":\"" + h + "\"", true},     // 15 bytes of day
      {"\"2024-05-01T00:00:00\":\"" + h + "\"", true},    // 16
      {"\"2024-05-01T00:00:00Z+08:00\":\"" + h + "\"", true},
      {"\"2024-05-01 x\":\"" + h + "\"", true},            // plain, not a block entry
      {"\"2024-05-01{}\":\"" + h.substr(1) + "~\"", true},
      {"\"2024-05-01-z\":\"" + h.substr(2) + "-z\"", true},   // the entry bytes' ends
      {"\"2024-05-01<\":\"" + h + "\"", false},               // escaped by the writer
      {"\"2024-05-01\":\"" + h.substr(1) + ">\"", false},
      {"\"2024-05-01\":\"&" + h.substr(1) + "\"", false},
      {"\"2024-05-01\\\":\"" + h + "\"", false},             // not plain: the reader
      {"\"2024-05-01\x7f\":\"" + h + "\"", false},
      {"\"2024-05-01\xc3\xa9\":\"" + h + "\"", false},
      {"\"2024-05-01\":\"" + h.substr(1) + "\x01\"", false},
      {"\"2024-05-01\":\"" + h + "\"" + ",\"2024-05-01\":\"" + h + "\"", false},  // repeated
      {"\"2024-05-02\":\"" + h + "\"" + ",\"2024-05-01\":\"" + h + "\"", false},  // descending
      {"\"2024-01-01\":\"" + h + "\"", false},                // the member before, again
      {"\"2024-01-0\":\"" + h + "\"", false},                 // before the member before
      {"\"2024-01-01.\":\"" + h + "\"", true},                // after it: longer
      {"\"2024-01-01\":\"" + h + "\",\"2024-01-01.\":\"" + h + "\"", false},
      {"\"2024-01-01\\u0030\":\"" + h + "\"", false},
      {"\"2024-05-01\" :\"" + h + "\"", false},
      {"\"2024-05-01\":" + h, false},
      {"\"2024-05-01\":\"" + h, false},
  };
  for (const Case& c : cases) {
    const std::string text = "{\"node_id\":\"n\",\"seen\":{" + before + c.member + after + "}}";
    state fast, general;
    bool verbatim = false, spaced = true;
    const bool object = decodeStateInto(text, fast, &verbatim);
    EXPECT_EQ(decodeStateInto(" " + text, general, &spaced), object) << c.member;
    EXPECT_EQ(fast.NodeID, general.NodeID) << c.member;
    EXPECT_EQ(fast.Seen, general.Seen) << c.member;
    EXPECT_EQ(verbatim, c.verbatim) << c.member;
    if (verbatim) {
      EXPECT_EQ(encodeState(fast), text) << c.member;
    }
  }
}

}  // namespace
}  // namespace witness

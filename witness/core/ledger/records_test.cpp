/*
 * Feeds small JSON texts through the reader and checks what the binders make of them: which member
 * names match, which of several members wins, what null does and which types are refused. The
 * tables pair a body with its expected record, and a body with a wrong type is expected to give no
 * result at all, not a partial one. Payloads are compared by their canonical text.
 */
#include "witness/core/ledger/records.h"

#include <gtest/gtest.h>

#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"

namespace witness {
namespace {

// A text that does not parse is reported here and replaced by an empty document, so the bodies in
// the tests must be readable JSON even where binding is meant to fail.
jsonDoc read(std::string text) {
  auto d = readJSON(std::move(text), readMode::firstValue);
  EXPECT_TRUE(d.has_value()) << d.error();
  return d ? std::move(*d) : jsonDoc{};
}

TEST(FoldEquals, AsciiCaseAndTheTwoLettersThatFoldToAscii) {
  EXPECT_TRUE(foldEquals("day", "day"));
  EXPECT_TRUE(foldEquals("DaY", "day"));
  EXPECT_TRUE(foldEquals("Payload_Hash", "payload_hash"));
  EXPECT_TRUE(foldEquals("chain_ha\xC5\xBFh", "chain_hash"));  // long s
  // The literal is split because a hex escape takes in every hex digit that follows, and the e
  // would become part of it.
  EXPECT_TRUE(foldEquals("\xC5\xBF" "een", "seen"));
  EXPECT_FALSE(foldEquals("days", "day"));
  EXPECT_FALSE(foldEquals("da", "day"));
  EXPECT_FALSE(foldEquals("d\xC3\xA1y", "day"));
  EXPECT_FALSE(foldEquals("payload-hash", "payload_hash"));
}

TEST(BindAnchors, ExactAndFoldedNamesLastMemberWinsNullsAndUnknownsIgnored) {
  auto a = bindAnchors(read(R"([{"day":"d1","DAY":"d2","chain_hash":"c","x":5,"payload_hash":null},
                               null, {}])"));
  ASSERT_TRUE(a.has_value()) << a.error();
  // The null and the empty object count as entries, so positions in the listing are kept.
  ASSERT_EQ(a->size(), 3u);
  EXPECT_EQ((*a)[0].Day, "d2");
  EXPECT_EQ((*a)[0].ChainHash, "c");
  EXPECT_EQ((*a)[0].PayloadHash, "");
  EXPECT_EQ((*a)[1].Day, "");
  EXPECT_EQ((*a)[2].Day, "");
}

TEST(BindAnchors, NullBodyIsAnEmptyPage) {
  auto a = bindAnchors(read("null"));
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(a->empty());
}

TEST(BindAnchors, WrongTypesFailTheWholeBody) {
  for (const char* body : {R"({"day":"x"})", R"("[]")", "5", "true", R"([5])", R"([[]])",
                           R"([{"day":5}])", R"([{"Chain_Hash":{}}])",
                           // a replaced member still has to have the right type
                           R"([{"day":1,"day":"x"}])"}) {
    auto a = bindAnchors(read(body));
    EXPECT_FALSE(a.has_value()) << body;
  }
}

// Covers both ways to a payload: a single object is used in place, while none or several go
// through the builder. One case has a null after two objects, which drops them both.
TEST(BindDayRecord, PayloadMembersMergeInDocumentOrder) {
  struct Case {
    const char* body;
    const char* payload;
    const char* hash;
  } cases[] = {
      {R"({"payload":{"b":1},"payload_hash":"h"})", R"({"b":1})", "h"},
      {R"({"payload_hash":"h"})", "{}", "h"},
      {R"({"payload":null,"payload_hash":null})", "{}", ""},
      {"null", "{}", ""},
      {R"({"payload":{"a":1,"b":2},"Payload":{"b":3}})", R"({"a":1,"b":3})", ""},
      {R"({"payload":{"a":1,"b":2},"Payload":{"b":3},"payload":null})", "{}", ""},
      {R"({"payload":{"a":1},"payload":{"c":{"x":1}}})", R"({"a":1,"c":{"x":1}})", ""},
      {R"({"payload":null,"PAYLOAD":{"z":[1,{"y":2}]}})", R"({"z":[1,{"y":2}]})", ""},
      {R"({"PAYLOAD_HASH":"a","payload_hash":"b"})", "{}", "b"},
  };
  for (const Case& c : cases) {
    auto r = bindDayRecord(read(c.body));
    ASSERT_TRUE(r.has_value()) << c.body << ": " << r.error();
    EXPECT_EQ(canonical(rootOf(r->Payload)), c.payload) << c.body;
    EXPECT_EQ(r->PayloadHash, c.hash) << c.body;
  }
}

TEST(BindDayRecord, WrongTypesFailTheWholeBody) {
  // The string "{}" is refused as well: a payload given as text is not parsed again.
  for (const char* body : {R"([])", R"("x")", R"({"payload":[]})", R"({"payload":"{}"})",
                           R"({"payload":1})", R"({"payload":{},"payload":true})",
                           R"({"payload_hash":5})", R"({"payload_hash":{}})"}) {
    EXPECT_FALSE(bindDayRecord(read(body)).has_value()) << body;
  }
}

TEST(BindSummary, OnlineIsAnIntegerLiteralWithin64BitsOrNull) {
  // online is compared only where ok is true. The range is tested at its limits:
  // 9223372036854775807 fits and one more fails. 3.0 and 1e3 fail although their values are whole,
  // as the literal itself has to be an integer.
  struct Case {
    const char* body;
    bool ok;
    long long online;
  } cases[] = {
      {R"({"online":3})", true, 3},
      {R"({"online":0})", true, 0},
      {R"({"online":-1})", true, -1},
      {R"({"online":null})", true, 0},
      {R"({})", true, 0},
      {"null", true, 0},
      {R"({"Online":4})", true, 4},
      {R"({"online":3,"online":null})", true, 3},
      {R"({"online":-0})", true, 0},
      {R"({"online":9223372036854775807})", true, 9223372036854775807LL},
      {R"({"online":-9223372036854775808})", true, -9223372036854775807LL - 1},
      {R"({"online":9223372036854775808})", false, 0},
      {R"({"online":2.5})", false, 0},
      {R"({"online":3.0})", false, 0},
      {R"({"online":1e3})", false, 0},
      {R"({"online":"3"})", false, 0},
      {R"({"online":true})", false, 0},
      {R"({"online":[3]})", false, 0},
      {R"([])", false, 0},
  };
  for (const Case& c : cases) {
    auto s = bindSummary(read(c.body));
    EXPECT_EQ(s.has_value(), c.ok) << c.body;
    if (s && c.ok) {
      EXPECT_EQ(s->Online, c.online) << c.body;
    }
  }
}

}  // namespace
}  // namespace witness

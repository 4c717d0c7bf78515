#include "witness/core/fast/canonical_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "witness/core/ledger/day_check.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/ledger/records.h"
#include "witness/core/ledger/test_day_records.h"
#include "witness/core/test_support.h"

namespace witness {
namespace {

const std::string kPrev(kInitialChainValue);

// The check by the reader, the record's binding and the canonical writer.
std::optional<dayCheck> readerCheck(const std::string& body, std::optional<std::string_view> listed) {
  auto doc = readJSON(body, readMode::firstValue);
  if (!doc) return std::nullopt;
  auto rec = bindDayRecord(std::move(*doc));
  if (!rec) return std::nullopt;
  return checkDay(*rec, kPrev, listed);
}

void expectSame(const dayCheck& a, const dayCheck& b, const std::string& body) {
  EXPECT_EQ(a.Digest, b.Digest) << body;
  EXPECT_EQ(a.PayloadHash, b.PayloadHash) << body;
  EXPECT_EQ(a.Chain, b.Chain) << body;
  EXPECT_EQ(a.Holds, b.Holds) << body;
  EXPECT_EQ(a.RowProblems, b.RowProblems) << body;
  EXPECT_EQ(a.RowCounts, b.RowCounts) << body;
  EXPECT_EQ(a.Totals, b.Totals) << body;
}

// The canonical text of payload, as the writer makes it.
std::string canonicalOf(const std::string& payload) {
  auto doc = readJSON(payload, readMode::wholeText);
  return doc ? canonical(rootOf(*doc)) : std::string();
}

// Whatever the checker accepts, it decides as the reader and writer do; a
// text that is its own canonical form it accepts, fed whole or byte by byte.
void differential(const std::string& body, bool mustAccept) {
  auto slow = readerCheck(body, std::nullopt);
  auto fast = checkCanonicalDay(body, kPrev, std::nullopt);
  if (mustAccept) {
    EXPECT_TRUE(fast.has_value()) << body;
  }
  if (fast) {
    ASSERT_TRUE(slow.has_value()) << body;
    expectSame(*fast, *slow, body);
  }
  // Byte by byte, the scan hashing; and with the hashing left to a caller
  // that catches up now and then (finishCanonical doing the rest).
  for (bool callerHashes : {false, true}) {
    canonicalScan s;
    sha256Stream* hash = callerHashes ? &handOverHashing(s) : nullptr;
    std::size_t hashed = progressOf(s).Hashed;
    for (std::size_t n = 1; n <= body.size(); ++n) {
      const std::string_view received = std::string_view(body).substr(0, n);
      scanCanonical(s, received);
      if (const scanProgress p = progressOf(s); hash != nullptr && n % 7 == 0 && p.PayloadTo > 0) {
        const std::size_t from = std::max(hashed, p.PayloadFrom);
        if (p.PayloadTo > from) {
          sha256Update(*hash, received.substr(from, p.PayloadTo - from));
          hashed = p.PayloadTo;
        }
      }
    }
    if (hash != nullptr) takeHashingBack(s, hashed);
    auto bytewise = finishCanonical(s, body, kPrev, std::nullopt);
    EXPECT_EQ(bytewise.has_value(), fast.has_value()) << body;
    if (bytewise && fast) expectSame(*bytewise, *fast, body);
  }
}

const char* const kRowPayloads[] = {
    R"({})",
    R"({"merchant_rows":[{"commission":7,"food":100,"net":93,"o":"m1"}]})",
    R"({"merchant_rows":[{"commission":7.5,"food":100,"net":92.5,"o":"m1"},)"
    R"({"commission":50,"food":100,"net":1,"o":1000000}]})",
    R"({"merchant_rows":[{"commission":-8,"food":-100,"net":-92}],"rider_rows":[)"
    R"({"amount":5,"kind":"Earning","o":true},{"amount":0,"kind":"earning","o":[1,{"a":"x","b":null}]}]})",
    R"({"commission_rate_max":0,"merchant_rows":[1,"x",{"commission":1.5,"food":100,"net":98.5,"o":0.00001}]})",
    R"({"stay_rate":"0.5","stay_rows":[{"fee":-50,"gross":100,"kind":"settle","net":150,"s":"a"},)"
    R"({"fee":0,"gross":100,"kind":"penalty","net":0,"s":"b"},{"fee":0,"gross":100,"net":101,"s":null}],)"
    R"("voucher_rate":0.29,"voucher_rows":[{"fee":29,"gross":100,"net":71,"p":"v1"},)"
    R"({"fee":-29,"gross":-999,"net":-970,"p":"v2"}]})",
    R"({"merchant_rows":{"o":"m"},"rider_rows":"r","totals":{"merchant_net":250,)"
    R"("platform_commission":50,"rider_amount":350},"voucher_rows":null})",
    R"({"totals":[1]})",
    R"({"rider_rows":[{"amount":-1,"kind":"earning","o":{"k":[1e+21,-0,1.5e-7]}}],"totals":{"merchant_net":"1"}})",
};

TEST(CanonicalCheck, RowsCountsAndTotalsAsTheReaderGivesThem) {
  for (const char* p : kRowPayloads) {
    ASSERT_EQ(canonicalOf(p), p) << "fixture not canonical: " << p;
    differential(ownTestDayRecord(p), true);
    differential(testDayRecord(p, "not the digest"), true);
  }
}

// Texts that are not their own canonical form, and records the reader binds
// by rules the checker leaves to it, go to the reader.
TEST(CanonicalCheck, AnyOtherFormIsLeftToTheReader) {
  const char* const payloads[] = {
      R"({"b":1,"a":2})",            // keys out of order
      R"({"a":1,"a":2})",            // a repeated key
      R"({"a":1.50})",               // number forms
      R"({"a":1E2})",
      R"({"a":1e2})",
      R"({"a":100.0})",
      R"({"a":01})",
      R"({"a":1e309})",
      R"({"a":1e-400})",
      R"({"a":9007199254740993})",
      R"({"a": 1})",                 // whitespace
      R"({"a":"\/"})",               // escapes that are not the canonical ones
      R"({"a":"\u0041"})",
      R"({"a":"\u001B"})",
      R"({"a":"\u00e9"})",
      "{\"a\":\"\xe2\x80\xa8\"}",    // U+2028 raw
      "{\"a\":\"\xff\"}",            // bytes that are not UTF-8
      "{\"a\":\"\xed\xa0\x80\"}",
      "{\"a\":\"\x01\"}",
      R"({"\u0061":1})",             // an escaped name
      R"({"a":tru})",
      R"([])",
      R"(null)",
      R"("x")",
  };
  for (const char* p : payloads) {
    const std::string body = testDayRecord(p, "h");
    EXPECT_FALSE(checkCanonicalDay(body, kPrev, std::nullopt).has_value()) << body;
    differential(body, false);
  }
  const char* const records[] = {
      R"({"payload":{},"Payload":{"a":1},"payload_hash":"h"})",
      R"({"payload":{},"PAYLOAD_HASH":"x","payload_hash":"h"})",
      R"({"payload":{},"payload_hash":"h","payload_hash":"i"})",
      R"({"payload":{},"payload":{},"payload_hash":"h"})",
      R"({"payload":null,"payload_hash":"h"})",
      R"({"payload_hash":"h"})",
      R"({"payload":{},"payload_hash":"\u0068"})",
      R"({"payload":{},"payload_hash":1})",
      "{\"payload\":{},\"payload_hash\":\"h\",\"\xc5\xbf\":1}",
      R"({"payload":{} ,"payload_hash":"h"})",
      R"({"payload":{},"payload_hash":"h")",  // not closed
      R"(null)",
      "\xef\xbb\xbf{\"payload\":{},\"payload_hash\":\"h\"}",
  };
  for (const char* r : records) {
    EXPECT_FALSE(checkCanonicalDay(r, kPrev, std::nullopt).has_value()) << r;
    differential(r, false);
  }
}

TEST(CanonicalCheck, CanonicalStringsAndNumbersAreAccepted) {
  const char* const payloads[] = {
      R"({"":5,"B":6,"a":3,"ab":4,"z":1,"é":2})",
      R"({"note":"tab\there <b> & é \u2028 / \u001b"})",
      R"({"e":[],"n":null,"o":{}})",
      R"({"q":"\"\\\b\f\n\r\t\u0000\u001f\u2029","x":"😀"})",
      R"({"n":[0,-0,1.5,100,0.1,0.30000000000000004,100000000000000000000,1e+21,1.5e+300,)"
      R"(0.000001,1e-7,0.00000123,1.23e-7,5e-324,12345678901234567000,9007199254740992,-123456789012345]})",
  };
  for (const char* p : payloads) {
    ASSERT_EQ(canonicalOf(p), p);
    differential(ownTestDayRecord(p), true);
  }
  // Leading whitespace and bytes after the record are not looked at.
  differential(" \n" + ownTestDayRecord("{}") + " trailing", true);
  const std::string empty = ownTestDayRecord("{}");
  auto c = checkCanonicalDay(empty, kPrev, std::nullopt);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Digest, "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
  EXPECT_EQ(c->Chain, "09ad20dc4e5df15657fbc2d7fc65ffc996b58412847f5d2b84390ac6b79f8396");
}

TEST(CanonicalCheck, DepthAsTheReaderAllows) {
  // The record's brace counts: 9999 levels of payload are read, 10000 are not.
  for (int levels : {9999, 10000}) {
    std::string p = std::string(levels - 1, '[');
    p = "{\"a\":" + p + std::string(levels - 1, ']') + "}";
    differential(testDayRecord(p, "h"), false);
    EXPECT_EQ(checkCanonicalDay(testDayRecord(p, "h"), kPrev, std::nullopt).has_value(), levels < 10000);
  }
}

// The public JSON test files: each text and its canonical form, as a payload.
TEST(CanonicalCheck, PublicVectors) {
  const std::filesystem::path root = vectorsDir() / "json-parsing";
  SKIP_WITHOUT_VECTORS(root / "test_parsing");
  std::error_code ec;
  std::size_t accepted = 0;
  for (const char* sub : {"test_parsing", "test_transform"}) {
    for (const auto& e : std::filesystem::directory_iterator(root / sub, ec)) {
      const std::string raw = readFileBytes(e.path());
      const std::string asPayload = "{\"v\":" + raw + "}";
      differential(testDayRecord(asPayload, "h"), false);
      auto doc = readJSON(asPayload, readMode::wholeText);
      if (!doc) continue;
      const std::string canon = canonical(rootOf(*doc));
      // A name with an escape is left to the reader, which orders names as
      // they read: only canonical texts without escapes must be accepted.
      differential(ownTestDayRecord(canon), canon.find('\\') == std::string::npos);
      ++accepted;
    }
  }
  EXPECT_GT(accepted, 100u);
}

}  // namespace
}  // namespace witness

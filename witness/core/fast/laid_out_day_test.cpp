#include "witness/core/fast/laid_out_day.h"

#include <gtest/gtest.h>

#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/ledger/records.h"
#include "witness/core/ledger/test_day_records.h"

namespace witness {
namespace {

const std::string kPrev(kInitialChainValue);

// The reader's check of body, as checkDayText makes it when no fast path
// takes the record.
std::optional<dayCheck> readerCheck(const std::string& body) {
  auto rec = readDayRecord(body);
  if (!rec) return std::nullopt;
  return checkDay(*rec, kPrev, std::nullopt);
}

void expectSame(const dayCheck& got, const dayCheck& want) {
  EXPECT_EQ(got.Digest, want.Digest);
  EXPECT_EQ(got.PayloadHash, want.PayloadHash);
  EXPECT_EQ(got.Chain, want.Chain);
  EXPECT_EQ(got.Holds, want.Holds);
  EXPECT_EQ(got.RowProblems, want.RowProblems);
  EXPECT_EQ(got.RowCounts, want.RowCounts);
  EXPECT_EQ(got.Totals, want.Totals);
}

// The laid-out check of body, with runs of every size from one element up:
// the same as the reader's whenever it takes the record.
std::optional<dayCheck> laidOut(const std::string& body) {
  std::optional<dayCheck> first;
  for (std::size_t chunk : {std::size_t{1}, std::size_t{9}, std::size_t{64}, kLayoutChunkBytes}) {
    auto c = checkLaidOutDay(body, kPrev, std::nullopt, runInTurn, chunk);
    if (!first) {
      first = c;
      if (!c) return c;
    }
    EXPECT_TRUE(c.has_value()) << "chunk " << chunk;
    if (c) expectSame(*c, *first);
  }
  return first;
}

// A pretty payload in the usual shapes: keys shuffled, rows of every kind
// (clean and not), escapes of every kind, numbers in forms the writer
// changes, names repeated, empty and nested values.
const std::string kPrettyPayload = R"({
  "totals" : { "rider_amount": 5, "merchant_net" : 184.50, "platform_commission": 1.2e1 },
  "voucher_rows": [ {"p": "V\u002d1", "gross": 1000, "fee": 30, "net": 970},
                    {"p": "V-2", "gross": 1000, "fee": 29, "net": 971} ],
  "merchant_rows" : [
    { "net": 94, "o": "A1", "food": 100, "commission": 6 },
    { "o" : "A\u00e92 \ud83d\ude00", "food": 1.00e2, "commission": 6, "net": 90 },
    "not a row",
    { "o": "A3", "food": 100, "commission": 6, "net": 94, "net": 93 },
    { "o": "A4", "note": { "b": [1, 2, {"z": null, "a": true}], "a": "\/\b\f\n\r\t\"\\" } }
  ],
  "rider_rows": [ {"o": "R1", "kind": "earning", "amount": -5}, [], {"o": "R2", "kind": "earning", "amount": 5} ],
  "stay_rows" : [ ],
  "commission_rate_max": 0.06,
  "voucher_rate": 0.03,
  "\u0061_first": [ -0, 0.10, 1E+2, 12345678901234567890, 1e-7, "x\u2028y" ],
  "empty": {}, "also empty": [   ],
  "dup": [1, 2, 3], "dup": "later wins"
})";

TEST(LaidOutDay, GivesTheReadersCheckOfAPrettyDay) {
  for (bool own : {true, false}) {
    const std::string body = own ? ownTestDayRecord(kPrettyPayload)
                                 : testDayRecord(kPrettyPayload, std::string(64, 'a'));
    SCOPED_TRACE(own ? "its own digest" : "another digest");
    auto want = readerCheck(body);
    ASSERT_TRUE(want.has_value());
    EXPECT_EQ(want->Holds, own);
    if (own) {
      EXPECT_FALSE(want->RowProblems.empty());
    }
    auto got = laidOut(body);
    ASSERT_TRUE(got.has_value());
    expectSame(*got, *want);
  }
}

// Records around the payload in forms the check still takes: whitespace,
// members of every kind before and after it (objects and arrays among them,
// read but not used), a name that fills the payload's field without being
// its bytes, bytes after the record.
TEST(LaidOutDay, TakesTheRecordInAnyFormTheBinderTakes) {
  const std::string payload = R"({"merchant_rows":[{"o":"A","food":1,"commission":0,"net":1}]})";
  auto doc = readJSON(payload, readMode::wholeText);
  ASSERT_TRUE(doc.has_value());
  const std::string hash = payloadDigest(rootOf(*doc));
  const std::string cases[] = {
      "\n\t {  \"payload\" : " + payload + " , \"payload_hash\" : \"" + hash + "\" }  ",
      R"({"extra":{"rows":[[1],[2,{"x":[]}]]},"list":[{"a":1},2,"three"],"payload":)" + payload +
          R"(,"payload_hash":")" + hash + R"(","after":[true,null]})",
      R"({"Payload":)" + payload + R"(,"PAYLOAD_HASH":")" + hash + R"("} and then anything)",
      R"({"payload_hash":1,"payload":)" + payload + R"(,"payload_hash":")" + hash + R"("})",
      R"({"payload": { } ,"payload_hash":"h"})",
  };
  for (const std::string& body : cases) {
    SCOPED_TRACE(body);
    auto want = readerCheck(body);
    auto got = laidOut(body);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want) expectSame(*got, *want);
  }
}

// What the check does not take is left to the reader: texts that do not read
// (wherever the fault lies: in the record, in a member, in a row, between
// rows), payloads bound from several members or none, other first values.
TEST(LaidOutDay, LeavesToTheReaderWhatItDoesNotTake) {
  const std::string rows = R"([{"o":"A","food":1,"commission":0,"net":1},{"o":"B"}])";
  const std::string cases[] = {
      R"({"payload":{"merchant_rows":)" + rows + R"(},"payload_hash":"h")",
      R"({"payload":{"merchant_rows":[{"o":"A",}]},"payload_hash":"h"})",
      R"({"payload":{"merchant_rows":[{"o":"A"},]},"payload_hash":"h"})",
      R"({"payload":{"merchant_rows":[{"o":"A"} {"o":"B"}]},"payload_hash":"h"})",
      R"({"payload":{"merchant_rows":[{"o":"A"}}]},"payload_hash":"h"})",
      R"({"payload":{"merchant_rows":[1,,2]},"payload_hash":"h"})",
      R"({"payload":{"merchant_rows":[01]},"payload_hash":"h"})",
      R"({"payload":{"a":"\x"},"payload_hash":"h"})",
      R"({"payload":{"a":[1e999]},"payload_hash":"h"})",
      R"({"payload":{"a":1},"list":[1 2],"payload_hash":"h"})",
      R"({"payload":{"a":1},"payload":{"b":2},"payload_hash":"h"})",
      R"({"payload":{"a":1},"payload":null,"payload_hash":"h"})",
      R"({"payload_hash":"h"})",
      R"({"payload":[1],"payload_hash":"h"})",
      R"({"payload":{"a":1},"payload_hash":5})",
      R"([{"payload":{}}])",
      "\xEF\xBB\xBF{\"payload\":{},\"payload_hash\":\"h\"}",
      std::string(10001, '[') + std::string(10001, ']'),
      R"({"payload":{"a":)" + std::string(9998, '[') + std::string(9998, ']') +
          R"(},"payload_hash":"h"})",
  };
  for (const std::string& body : cases) {
    SCOPED_TRACE(body.substr(0, 80));
    auto got = laidOut(body);
    EXPECT_FALSE(got.has_value());
    if (got) expectSame(*got, *readerCheck(body));
  }
}

// A runner that takes the runs out of order and all at once still gives the
// digest of the text in order.
TEST(LaidOutDay, ARunnerMayWorkInAnyOrder) {
  const std::string body = ownTestDayRecord(kPrettyPayload);
  auto backwards = [](std::size_t n, const std::function<void(std::size_t)>& work,
                      const std::function<void(std::size_t)>& take) {
    for (std::size_t i = n; i-- > 0;) work(i);
    for (std::size_t i = 0; i < n; ++i) take(i);
  };
  auto got = checkLaidOutDay(body, kPrev, std::nullopt, backwards, 1);
  ASSERT_TRUE(got.has_value());
  expectSame(*got, *readerCheck(body));
}

}  // namespace
}  // namespace witness

/*
 * Runs checkDayText on small hand-made records, with the expected digest and chain value computed
 * by the project's own digest functions. The cases cover a record that holds, the two ways it can
 * fail to hold, and texts that give no check at all. Wherever a check is returned, the body must
 * equal the received bytes.
 */
#include "witness/core/ledger/day_check.h"

#include <gtest/gtest.h>

#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"

namespace witness {
namespace {

// Row A1 adds up, 100 - 6 = 94, while A2 gives 90 for the same amounts; that is the one row
// problem expected below. The totals follow the rows as written: 94 + 90 = 184 and 6 + 6 = 12.
const std::string kPayload =
    R"({"merchant_rows":[{"o":"A1","food":100,"commission":6,"net":94},)"
    R"({"o":"A2","food":100,"commission":6,"net":90}],"rider_rows":[],)"
    R"("totals":{"merchant_net":184,"rider_amount":0,"platform_commission":12}})";

// A payload that cannot be read gives an empty text instead of a failure here.
std::string digestOf(const std::string& payload) {
  auto doc = readJSON(payload, readMode::wholeText);
  return doc ? payloadDigest(rootOf(*doc)) : std::string();
}

// The payload goes in as raw text, so a test decides its exact bytes.
std::string record(const std::string& payload, const std::string& hash) {
  return R"({"payload":)" + payload + R"(,"payload_hash":")" + hash + "\"}";
}

// Digest, chain and rows: the rows are looked at only once the digest is the
// record's own and the chain value the listed one.
TEST(CheckDayText, DigestChainThenRows) {
  const std::string prev(kInitialChainValue);
  const std::string digest = digestOf(kPayload);
  const std::string chain = chainValue(prev, digest);
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> listed;
    bool holds;
  } cases[] = {
      {"listed chain matches", record(kPayload, digest), chain, true},
      {"nothing listed to compare", record(kPayload, digest), std::nullopt, true},
      {"listed chain differs", record(kPayload, digest), std::string(64, 'a'), false},
      {"payload hash differs", record(kPayload, std::string(64, 'b')), std::nullopt, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Works on a copy, because checkDayText may move the body away while it reads.
    std::string body = c.body;
    auto got = checkDayText(body, prev, c.listed);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(body, c.body);  // handed back as received
    // These three hold in the failing cases too: digest and chain value are recomputed from the
    // payload, not taken from the record's hash or from the listing.
    EXPECT_EQ(got->Digest, digest);
    EXPECT_EQ(got->Previous, prev);
    EXPECT_EQ(got->Chain, chain);
    EXPECT_EQ(got->Holds, c.holds);
    if (c.holds) {
      EXPECT_EQ(got->RowProblems,
                (std::vector<rowProblem>{{rowKind::merchant, rowRule::identity, "A2", ""}}));
      // Merchant, rider, voucher: the empty rider list and the voucher list the payload does not
      // have both count as 0.
      EXPECT_EQ(got->RowCounts, (std::array<std::size_t, 3>{2, 0, 0}));
      ASSERT_TRUE(got->Totals.has_value());
      EXPECT_EQ(*got->Totals, (std::array<double, 3>{184, 0, 12}));
    } else {
      EXPECT_TRUE(got->RowProblems.empty());
      EXPECT_FALSE(got->Totals.has_value());
    }
  }
}

// Two payload members are merged into one payload; the bytes handed back are
// still the ones received, not the merged payload's.
TEST(CheckDayText, AMergedPayloadHandsBackTheReceivedBytes) {
  const std::string merged = R"({"a":1,"b":2})";
  // The hash is that of the merged payload, so the check can hold only if both payload members
  // went into the digest.
  std::string received = R"({"payload":{"a":1},"payload":{"b":2},"payload_hash":")" + digestOf(merged) + "\"}";
  std::string body = received;
  auto got = checkDayText(body, kInitialChainValue, std::nullopt);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_TRUE(got->Holds);
  EXPECT_EQ(body, received);
}

// The first text stops before the payload's value; the second is valid JSON, but its payload is an
// array and it has no payload_hash.
TEST(CheckDayText, UnreadableOrUnboundRecordsFailWithTheReason) {
  for (std::string body : {std::string("{\"payload\":"), std::string(R"({"payload":[]})")}) {
    SCOPED_TRACE(body);
    auto got = checkDayText(body, kInitialChainValue, std::nullopt);
    ASSERT_FALSE(got.has_value());
    EXPECT_FALSE(got.error().empty());
  }
}

}  // namespace
}  // namespace witness

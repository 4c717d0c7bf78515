#include "witness/node/day_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/ledger/test_day_records.h"
#include "witness/node/test_body_feed.h"

namespace witness {
namespace {

const std::string kPrev(kInitialChainValue);

// A canonical payload of many rows, one of which breaks the net identity.
std::string payloadOfRows(int rows) {
  std::string p = R"({"merchant_rows":[)";
  for (int i = 0; i < rows; ++i) {
    if (i > 0) p += ',';
    const bool broken = i == rows / 2;
    p += R"({"commission":6,"food":100,"net":)" + std::string(broken ? "90" : "94") +
         R"(,"o":"m)" + std::to_string(i) + "\"}";
  }
  return p + R"(],"totals":{"merchant_net":250,"platform_commission":50,"rider_amount":350}})";
}

// A day scan fed body's first `upTo` bytes as a GET does, in pieces of 1 to
// 3000 bytes (feedBody).
struct fed {
  std::shared_ptr<dayScan> scan = std::make_shared<dayScan>();
  std::string body;  // what the GET hands back
  bool behind = false;
  std::size_t moves = 0;
};

fed feed(const std::string& body, std::size_t declared, std::size_t upTo, unsigned seed) {
  fed f;
  f.body = feedBody(watchDay(f.scan), body, declared, upTo, seed, 3000, &f.moves,
                    [&f] { f.behind = f.behind || f.scan->follower != nullptr; });
  return f;
}

void expectSame(const std::optional<dayCheck>& a, const std::optional<dayCheck>& b) {
  ASSERT_EQ(a.has_value(), b.has_value());
  if (!a) return;
  EXPECT_EQ(a->Digest, b->Digest);
  EXPECT_EQ(a->PayloadHash, b->PayloadHash);
  EXPECT_EQ(a->Chain, b->Chain);
  EXPECT_EQ(a->Holds, b->Holds);
  EXPECT_EQ(a->RowProblems, b->RowProblems);
  EXPECT_EQ(a->RowCounts, b->RowCounts);
  EXPECT_EQ(a->Totals, b->Totals);
}

// Whether the scan and the payload's digest run behind the receiving or in
// the watch, a body in many pieces, its buffer moving on the way, gets the
// check a scan of the whole body on one thread gives: for a day that holds
// (with a row problem), one whose digest is not its own, and one the scan
// leaves to the reader. Behind, the hashing thread has done most of the
// digest by the time the GET ends.
TEST(DayScan, ALargeBodyIsCheckedBehindTheReceivingAsOnOneThread) {
  const std::string payload = payloadOfRows(8000);
  std::string spaced = ownTestDayRecord(payload);
  spaced.insert(spaced.find(",{", spaced.size() / 2) + 1, " ");
  const struct {
    std::string body;
    bool scanned;  // the scan decides it (else the reader does)
  } cases[] = {{ownTestDayRecord(payload), true},
               {testDayRecord(payload, std::string(64, 'a')), true},
               {spaced, false}};
  for (const auto& tc : cases) {
    const auto alone = checkCanonicalDay(tc.body, kPrev, std::nullopt);
    ASSERT_EQ(alone.has_value(), tc.scanned);
    for (std::size_t declared : {std::size_t{0}, tc.body.size(), kScanBehindBytes}) {
      for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(std::to_string(declared) + " " + std::to_string(seed));
        fed f = feed(tc.body, declared, tc.body.size(), seed);
        EXPECT_EQ(f.behind, declared >= kScanBehindBytes);
        EXPECT_GT(f.moves, 5u);
        ASSERT_EQ(f.body, tc.body);
        canonicalScan& scan = finishDayScan(*f.scan);
        EXPECT_EQ(f.scan->follower, nullptr);
        if (tc.scanned) {
          const scanProgress p = progressOf(scan);
          ASSERT_TRUE(p.Done);
          EXPECT_GT(p.Hashed - p.PayloadFrom, (p.PayloadTo - p.PayloadFrom) / 2);
        }
        expectSame(finishCanonical(scan, f.body, kPrev, std::nullopt), alone);
      }
    }
  }
}

// A GET that fails midway drops its bytes once the watch is told: neither
// the scan behind it nor its hashing has read any of them after that, whether
// it is finished or just dropped; the digest so far covers only payload bytes
// the scan has seen.
TEST(DayScan, AGetThatFailsMidwayLeavesNoThreadOnItsBytes) {
  const std::string body = ownTestDayRecord(payloadOfRows(8000));
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    fed f = feed(body, kScanBehindBytes, body.size() / 2 + seed * 1000, seed);
    ASSERT_TRUE(f.behind);
    if (seed % 2 == 0) continue;  // dropped: its thread is joined on the way
    const scanProgress p = progressOf(finishDayScan(*f.scan));
    EXPECT_FALSE(p.Failed);
    EXPECT_FALSE(p.Done);
    EXPECT_GT(p.PayloadTo, 0u);
    EXPECT_GT(p.Hashed, p.PayloadFrom);
    EXPECT_LE(p.Hashed, p.PayloadTo);
  }
}

}  // namespace
}  // namespace witness

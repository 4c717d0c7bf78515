/*
 * Exercises the simulated platform in-process, without starting its server: a test generates a
 * ledger, may append days or flip tamper switches, and then looks at what a node would read. page
 * and fetch parse the served text with the node's own readers, listAll strings the pages together,
 * and freshNodeProblems replays a node's first sync on top of them. Tamper tests then state which
 * day a fresh node reports, or that it reports nothing. The last tests cover saving and loading,
 * the heartbeat line and the online count. Ledgers come from fixed seeds, so expected day names
 * and messages can be written out.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/ledger_sim/generate.h"
#include "tools/ledger_sim/ledger.h"
#include "tools/ledger_sim/nodes.h"
#include "tools/ledger_sim/store.h"
#include "tools/ledger_sim/tamper.h"
#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/ledger/records.h"
#include "witness/core/test_support.h"
#include "witness/core/ledger/row_rules.h"

namespace witness {
namespace {

// A generator error marks the test as failed and yields an empty ledger, so a caller that indexes
// Days depends on the build having worked.
simLedger make(std::size_t days, std::uint64_t seed = 1, int rows = 5,
               payloadFormat f = payloadFormat::canonical) {
  ledgerParams p;
  p.Days = days;
  p.Seed = seed;
  p.Rows = rows;
  p.Format = f;
  auto l = generateLedger(p);
  EXPECT_TRUE(l.has_value());
  return l ? std::move(*l) : simLedger{};
}

// Goes through the served JSON and bindAnchors instead of reading ListingText, so a malformed page
// fails here. A page that does not bind counts as empty, which also ends the loop in listAll.
std::vector<anchor> page(const simLedger& l, std::string_view cursor) {
  auto doc = readJSON(anchorsPage(l, cursor), readMode::wholeText);
  EXPECT_TRUE(doc.has_value());
  auto a = bindAnchors(*doc);
  EXPECT_TRUE(a.has_value());
  return a ? *a : std::vector<anchor>{};
}

std::vector<anchor> listAll(const simLedger& l) {
  std::vector<anchor> all;
  std::string cursor;
  while (true) {
    auto p = page(l, cursor);
    all.insert(all.end(), p.begin(), p.end());
    // A short page is the last one. With exactly 400 listed days the first page is full, so a
    // second request is made and comes back empty. Testing the size before taking the cursor keeps
    // back() off an empty vector.
    if (p.size() < kAnchorsPerPage) return all;
    cursor = p.back().Day;
  }
}

// Finds the day by name and not through the listing, so it can also read a day that was dropped
// from the listing.
dayRecord fetch(const simLedger& l, std::string_view day) {
  const std::string* body = dayBodyOf(l, day);
  EXPECT_NE(body, nullptr) << day;
  auto doc = readJSON(body ? *body : "null", readMode::firstValue);
  EXPECT_TRUE(doc.has_value());
  auto rec = bindDayRecord(std::move(*doc));
  EXPECT_TRUE(rec.has_value());
  return std::move(*rec);
}

// What a fresh witness node finds on the served ledger: it lists every page,
// fetches each day, recomputes the digest and chain value, stops at the first
// mismatch, and runs the row rules on each matching day.
std::vector<std::string> freshNodeProblems(const simLedger& l) {
  std::vector<std::string> problems;
  // The chain is carried forward from the digests computed here, not from the published payload
  // hashes, so a changed payload cannot hide behind its old hash.
  std::string chain(kInitialChainValue);
  for (const anchor& a : listAll(l)) {
    dayRecord rec = fetch(l, a.Day);
    std::string digest = payloadDigest(rootOf(rec.Payload));
    chain = chainValue(chain, digest);
    // Both comparisons are needed. A rewritten payload fails against the payload_hash it kept,
    // while a dropped or swapped listing has matching digests and fails on the chain value alone.
    // Later chain values build on this one, so the walk ends with a single hash problem.
    if (digest != rec.PayloadHash || chain != a.ChainHash) {
      problems.push_back(a.Day + ": 哈希链复算不一致");
      return problems;
    }
    // Row problems are collected without stopping the walk, because the hashes of this day already
    // matched and the chain can go on.
    for (const rowProblem& p : verifyRows(rootOf(rec.Payload)))
      problems.push_back(a.Day + ": " + rowProblemText(p));
  }
  return problems;
}

TEST(LedgerSimGenerate, EveryDayIsCleanAndChained) {
  for (std::uint64_t seed : {1u, 2u, 77u, 123456789u}) {
    // Zero rows and one row are the edge cases: days with empty row arrays must still hash, chain
    // and pass the row rules.
    for (int rows : {0, 1, 20}) {
      simLedger l = make(12, seed, rows);
      EXPECT_EQ(freshNodeProblems(l), std::vector<std::string>{}) << seed << "/" << rows;
    }
  }
}

TEST(LedgerSimGenerate, DayHasAllKindsRatesAndTotalsSummedFromRows) {
  simLedger l = make(3, 9, 20);
  dayRecord rec = fetch(l, "2024-05-02");
  jsonValue p = rootOf(rec.Payload);
  for (const char* key : {"commission_rate_max", "voucher_rate", "stay_rate"})
    EXPECT_TRUE(p.find(key).valid() && p.find(key).isNumber()) << key;
  for (const char* key : {"merchant_rows", "rider_rows", "voucher_rows", "stay_rows"})
    EXPECT_EQ(rowCount(p, key), 20u) << key;

  // The totals are summed again from the rows. platform_commission has three sources, the merchant
  // commissions plus the voucher and stay fees, while merchant_net and rider_amount each come from
  // one kind of row.
  double merchantNet = 0, rider = 0, commission = 0;
  // Merchant rows carry o sometimes as text and sometimes as a number. The 20 rows of seed 9 must
  // hold at least one of each, so that readers meet both forms.
  bool textId = false, numberId = false;
  for (jsonValue r : elements(p.find("merchant_rows"))) {
    merchantNet += amountOf(r, "net");
    commission += amountOf(r, "commission");
    (r.find("o").isString() ? textId : numberId) = true;
  }
  for (jsonValue r : elements(p.find("rider_rows"))) rider += amountOf(r, "amount");
  for (jsonValue r : elements(p.find("voucher_rows"))) commission += amountOf(r, "fee");
  for (jsonValue r : elements(p.find("stay_rows"))) commission += amountOf(r, "fee");
  jsonValue totals = p.find("totals");
  // Compared with no tolerance, which works for doubles as long as the amounts are whole numbers.
  EXPECT_EQ(amountOf(totals, "merchant_net"), merchantNet);
  EXPECT_EQ(amountOf(totals, "rider_amount"), rider);
  EXPECT_EQ(amountOf(totals, "platform_commission"), commission);
  EXPECT_TRUE(textId && numberId);
}

TEST(LedgerSimGenerate, PublishedHashesFollowTheChainRule) {
  simLedger l = make(5);
  std::string chain(kInitialChainValue);
  for (const simDay& d : l.Days) {
    dayRecord rec = fetch(l, d.Day);
    // Three values have to agree: the digest recomputed from the payload, the hash inside the body
    // and the hash kept in simDay. Because of that, the chain below may be advanced with the
    // published hash.
    EXPECT_EQ(payloadDigest(rootOf(rec.Payload)), d.PayloadHash);
    EXPECT_EQ(rec.PayloadHash, d.PayloadHash);
    chain = chainValue(chain, d.PayloadHash);
    EXPECT_EQ(chain, d.ChainHash);
  }
  EXPECT_EQ(l.Days.front().Day, "2024-05-01");
  EXPECT_EQ(l.Days.back().Day, "2024-05-05");
}

TEST(LedgerSimGenerate, PrettyAndCanonicalServeTheSamePayload) {
  simLedger c = make(4, 5, 6, payloadFormat::canonical);
  simLedger p = make(4, 5, 6, payloadFormat::pretty);
  for (std::size_t i = 0; i < c.Days.size(); ++i) {
    EXPECT_NE(c.Days[i].Body, p.Days[i].Body);
    // Layout, key order and escapes vanish in the canonical text, so bodies that differ byte for
    // byte share one digest and therefore one chain value.
    EXPECT_EQ(canonical(rootOf(fetch(c, c.Days[i].Day).Payload)),
              canonical(rootOf(fetch(p, p.Days[i].Day).Payload)));
    EXPECT_EQ(c.Days[i].ChainHash, p.Days[i].ChainHash);
  }
  // The canonical body carries the canonical text itself.
  std::string text = canonical(rootOf(fetch(c, "2024-05-01").Payload));
  EXPECT_EQ(c.Days[0].Body,
            "{\"payload\":" + text + ",\"payload_hash\":\"" + c.Days[0].PayloadHash + "\"}");
  EXPECT_NE(p.Days[0].Body.find('\n'), std::string::npos);
}

TEST(LedgerSimGenerate, DeterministicPerSeed) {
  // The two ledgers of seed 42 must match byte for byte, listing included, while seed 43 has to
  // differ from the first day on.
  simLedger a = make(6, 42), b = make(6, 42), c = make(6, 43);
  for (std::size_t i = 0; i < a.Days.size(); ++i) EXPECT_EQ(a.Days[i].Body, b.Days[i].Body);
  EXPECT_EQ(a.ListingText, b.ListingText);
  EXPECT_NE(a.Days[0].Body, c.Days[0].Body);
  // A day depends on its seed and position only, not on the ledger's length.
  EXPECT_EQ(make(2, 42).Days[1].Body, a.Days[1].Body);
}

TEST(LedgerSimGenerate, DayBytesAimsAtTheSize) {
  for (std::size_t bytes : {2000u, 20000u}) {
    ledgerParams p;
    p.Days = 3;
    p.DayBytes = bytes;
    auto l = generateLedger(p);
    ASSERT_TRUE(l);
    double size = static_cast<double>(canonical(rootOf(fetch(*l, l->Days[1].Day).Payload)).size());
    // Rows come in whole numbers, so the size is only approached. The 20 percent margin accepts
    // 1600 to 2400 bytes for a target of 2000, and 16000 to 24000 for 20000.
    EXPECT_NEAR(size, static_cast<double>(bytes), 0.2 * static_cast<double>(bytes));
  }
}

TEST(LedgerSimGenerate, DayNames) {
  EXPECT_EQ(dayAfter("2024-05-01", 0).value(), "2024-05-01");
  // May has 31 days, so 31 days after its first is the first of June. The next two cases cross a
  // leap day and a year's end.
  EXPECT_EQ(dayAfter("2024-05-01", 31).value(), "2024-06-01");
  EXPECT_EQ(dayAfter("2024-02-28", 1).value(), "2024-02-29");
  EXPECT_EQ(dayAfter("2023-12-31", 1).value(), "2024-01-01");
  // The span passes 2100 and 2200, which are not leap years. A plain every-fourth-year rule would
  // count two days too many and end on 2298-02-12.
  EXPECT_EQ(dayAfter("2024-05-01", 100000).value(), "2298-02-14");
  // The offset is 0, so these fail on the name alone: an impossible date, a missing zero, missing
  // dashes, an empty name and a letter in the day.
  for (const char* bad : {"2024-02-30", "2024-5-01", "20240501", "", "2024-05-0x"})
    EXPECT_FALSE(dayAfter(bad, 0).has_value()) << bad;
  ledgerParams p;
  p.Start = "May 1";
  EXPECT_FALSE(generateLedger(p).has_value());
}

TEST(LedgerSimGenerate, AppendedDayExtendsChainAndListing) {
  simLedger l = make(3);
  ASSERT_EQ(appendDay(l), "");
  ASSERT_EQ(l.Days.size(), 4u);
  EXPECT_EQ(l.Days.back().Day, "2024-05-04");
  // Growing must equal generating: the day appended to three days is the fourth day of a four-day
  // ledger, in its bytes and its chain value.
  EXPECT_EQ(l.Days.back().Body, make(4).Days.back().Body);
  EXPECT_EQ(l.Days.back().ChainHash, make(4).Days.back().ChainHash);
  // The listing and its index must have grown as well: exactly one anchor now follows the old last
  // day.
  EXPECT_EQ(page(l, "2024-05-03").size(), 1u);
  EXPECT_EQ(freshNodeProblems(l), std::vector<std::string>{});
}

TEST(LedgerSimListing, PagesOf400AfterTheCursor) {
  // Zero rows keep 1000 days small. The pages are then expected to hold 400, 400 and 200 anchors.
  simLedger l = make(1000, 1, 0);
  auto first = page(l, "");
  ASSERT_EQ(first.size(), 400u);
  EXPECT_EQ(first.front().Day, l.Days[0].Day);
  auto second = page(l, first.back().Day);
  ASSERT_EQ(second.size(), 400u);
  EXPECT_EQ(second.front().Day, l.Days[400].Day);
  auto third = page(l, second.back().Day);
  ASSERT_EQ(third.size(), 200u);
  EXPECT_EQ(third.back().Day, l.Days[999].Day);
  EXPECT_EQ(third.back().ChainHash, l.Days[999].ChainHash);
  // A cursor need not be the end of a page; each listed day works, and the page starts right after
  // it.
  EXPECT_EQ(page(l, l.Days[10].Day).front().Day, l.Days[11].Day);
  // Nothing follows the last day, an unlisted day has no position, and an empty ledger has nothing
  // to list. All three give an empty array and not an error.
  EXPECT_EQ(anchorsPage(l, l.Days[999].Day), "[]");
  EXPECT_EQ(anchorsPage(l, "2030-01-01"), "[]");
  EXPECT_EQ(anchorsPage(make(0), ""), "[]");

  // Exactly 400 days: the full page is followed by an empty one.
  simLedger exact = make(400, 1, 0);
  EXPECT_EQ(page(exact, "").size(), 400u);
  EXPECT_EQ(anchorsPage(exact, exact.Days.back().Day), "[]");
  EXPECT_EQ(listAll(l).size(), 1000u);
}

TEST(LedgerSimListing, UnknownDayHasNoBody) {
  simLedger l = make(2);
  EXPECT_EQ(dayBodyOf(l, "2024-05-03"), nullptr);
  EXPECT_NE(dayBodyOf(l, "2024-05-02"), nullptr);
}

TEST(LedgerSimTamper, RewriteKeepsPublishedHashesSoTheDigestFails) {
  simLedger l = make(6);
  std::string listing = l.ListingText;
  ASSERT_EQ(tamperRewrite(l, "2024-05-04"), "");
  // Anchors carry published hashes, which a rewrite leaves alone, so the listing stays identical
  // and the change shows only in the day's body.
  EXPECT_EQ(l.ListingText, listing);
  dayRecord rec = fetch(l, "2024-05-04");
  EXPECT_EQ(rec.PayloadHash, l.Days[3].PayloadHash);
  EXPECT_NE(payloadDigest(rootOf(rec.Payload)), rec.PayloadHash);
  // The rewritten rows still satisfy the row rules, which leaves the digest as the one check that
  // reports this day.
  EXPECT_TRUE(verifyRows(rootOf(rec.Payload)).empty());
  EXPECT_EQ(freshNodeProblems(l), std::vector<std::string>{"2024-05-04: 哈希链复算不一致"});
}

TEST(LedgerSimTamper, RechainChangesTheDayAndEveryLaterChainValue) {
  for (payloadFormat f : {payloadFormat::canonical, payloadFormat::pretty}) {
    simLedger clean = make(6, 3, 5, f);
    simLedger l = make(6, 3, 5, f);
    ASSERT_EQ(tamperRechain(l, "2024-05-03"), "");
    for (std::size_t i = 0; i < 6; ++i) {
      // Index 2 is the rewritten day. Chain values at 0 and 1 come before it and stay; those at 2
      // to 5 all build on the new digest and change. Payload hashes differ at index 2 alone.
      EXPECT_EQ(l.Days[i].ChainHash == clean.Days[i].ChainHash, i < 2) << i;
      EXPECT_EQ(l.Days[i].PayloadHash == clean.Days[i].PayloadHash, i != 2) << i;
    }
    // Consistent throughout: a fresh node finds nothing, a node that saw the
    // clean ledger sees its remembered values change from that day on.
    EXPECT_EQ(freshNodeProblems(l), std::vector<std::string>{});
    auto totals = fetch(l, "2024-05-03");
    auto before = fetch(clean, "2024-05-03");
    // The switch cuts a rider's pay by one yuan, which appears as 100 because amounts are in
    // hundredths of a yuan.
    EXPECT_EQ(amountOf(rootOf(totals.Payload).find("totals"), "rider_amount"),
              amountOf(rootOf(before.Payload).find("totals"), "rider_amount") - 100);
  }
}

TEST(LedgerSimTamper, ASplitViewIsAConsistentHistoryOfItsOwnThatGrowsAlongside) {
  simLedger main = make(6, 3, 5);
  auto split = splitView(main, "2024-05-04");
  ASSERT_TRUE(split) << split.error();
  EXPECT_EQ(freshNodeProblems(*split), std::vector<std::string>{});
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(split->Days[i].ChainHash == main.Days[i].ChainHash, i < 3) << i;
  // A reset keeps the split's history; both grow by the same new day.
  untamper(*split);
  // The split's own rewrite must not count as a switch to undo, or a reset would turn the second
  // history back into the main one.
  EXPECT_NE(split->Days[3].ChainHash, main.Days[3].ChainHash);
  ASSERT_EQ(appendDay(main), "");
  ASSERT_EQ(appendDay(*split), "");
  // A new day's payload follows from the seed and its position, so both views append the same
  // payload hash. Its chain value builds on the day before, where the views already differ.
  EXPECT_EQ(split->Days[6].PayloadHash, main.Days[6].PayloadHash);
  EXPECT_NE(split->Days[6].ChainHash, main.Days[6].ChainHash);
  EXPECT_EQ(freshNodeProblems(*split), std::vector<std::string>{});
  EXPECT_FALSE(splitView(main, "2030-01-01"));
}

TEST(LedgerSimTamper, RowBreaksAnIdentityBehindConsistentHashes) {
  simLedger l = make(5, 1, 4);
  ASSERT_EQ(tamperRow(l, "2024-05-02"), "");
  auto problems = freshNodeProblems(l);
  // The hashes were republished, so the walk reaches the end and the broken row is the single
  // finding.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_TRUE(problems[0].starts_with("2024-05-02: 商家行 ")) << problems[0];
  EXPECT_TRUE(problems[0].ends_with(": 净额恒等式不成立")) << problems[0];
}

TEST(LedgerSimTamper, DropAndSwapBreakTheListedChain) {
  simLedger l = make(6);
  ASSERT_EQ(tamperDrop(l, "2024-05-03"), "");
  EXPECT_EQ(listAll(l).size(), 5u);
  EXPECT_NE(dayBodyOf(l, "2024-05-03"), nullptr);
  EXPECT_EQ(anchorsPage(l, "2024-05-03"), "[]");
  EXPECT_EQ(page(l, "2024-05-02").front().Day, "2024-05-04");
  // The node arrives at 2024-05-04 with the chain value of 2024-05-02, but the published value was
  // built on the dropped day. The digest matches and the chain does not.
  EXPECT_EQ(freshNodeProblems(l), std::vector<std::string>{"2024-05-04: 哈希链复算不一致"});

  simLedger s = make(6);
  ASSERT_EQ(tamperSwap(s, "2024-05-02", "2024-05-05"), "");
  auto listed = listAll(s);
  EXPECT_EQ(listed[1].Day, "2024-05-05");
  EXPECT_EQ(listed[4].Day, "2024-05-02");
  // The listing now runs 01, 05, 03, 04, 02, 06. Day 05 is checked right after 01, so the mismatch
  // appears there first.
  EXPECT_EQ(freshNodeProblems(s), std::vector<std::string>{"2024-05-05: 哈希链复算不一致"});
}

TEST(LedgerSimTamper, ResetRestoresTheCleanLedger) {
  simLedger clean = make(8);
  simLedger l = make(8);
  faults f;
  // The switches overlap on purpose: each rechain also changes the chain values of later days, and
  // one day is rechained twice. The copy kept for reset must be the one from before the first
  // change, or the second rechain would overwrite it with an altered day.
  for (auto [op, arg] :
       std::vector<std::pair<const char*, const char*>>{{"rewrite", "2024-05-02"},
                                                        {"rechain", "2024-05-04"},
                                                        {"rechain", "2024-05-04"},
                                                        {"row", "2024-05-06"},
                                                        {"drop", "2024-05-07"},
                                                        {"swap", "2024-05-01,2024-05-08"},
                                                        {"fail", "days=500"},
                                                        {"stall", "summary=3"}})
    ASSERT_EQ(applySwitch(l, f, op, arg), "") << op;
  EXPECT_EQ(f.Status[static_cast<std::size_t>(endpoint::days)], 500);
  EXPECT_EQ(f.StallSeconds[static_cast<std::size_t>(endpoint::summary)], 3);
  ASSERT_EQ(applySwitch(l, f, "reset", ""), "");
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(l.Days[i].Body, clean.Days[i].Body);
    EXPECT_EQ(l.Days[i].ChainHash, clean.Days[i].ChainHash);
  }
  // Equal listing text shows that the dropped day is back and the swapped pair is in its old
  // order.
  EXPECT_EQ(l.ListingText, clean.ListingText);
  EXPECT_EQ(f.Status[static_cast<std::size_t>(endpoint::days)], 0);
}

TEST(LedgerSimTamper, BadSwitchesAreRefused) {
  simLedger l = make(3);
  faults f;
  struct badCase {
    const char* op;
    const char* arg;
    const char* error;
  };
  // Messages are compared in full because applySwitch's text is what the command line and the
  // admin endpoint show to the user.
  for (const badCase& c : std::vector<badCase>{
           {"rewrite", "2030-01-01", "no such day: 2030-01-01"},
           {"drop", "nope", "day not listed: nope"},
           {"swap", "2024-05-01", "swap needs DAY1,DAY2: 2024-05-01"},
           {"swap", "2024-05-01,2030-01-01", "day not listed: 2030-01-01"},
           {"fail", "days", "fail needs ENDPOINT=STATUS: days"},
           {"fail", "ledger=500", "unknown endpoint (anchors, days, heartbeat, summary): ledger"},
           {"fail", "days=5000", "bad fail value: 5000"},
           {"stall", "days=-1", "bad stall value: -1"},
           {"explode", "",
            "unknown switch (rewrite, rechain, row, drop, swap, fail, stall, reset): explode"}})
    EXPECT_EQ(applySwitch(l, f, c.op, c.arg), c.error) << c.op << " " << c.arg;
  // A dropped day can no longer be dropped or swapped.
  ASSERT_EQ(applySwitch(l, f, "drop", "2024-05-02"), "");
  EXPECT_EQ(applySwitch(l, f, "drop", "2024-05-02"), "day not listed: 2024-05-02");
}

TEST(LedgerSimStore, SaveAndLoadServeTheSameLedger) {
  const scopedTempDir scratch("ledger_sim_test_");
  auto dir = scratch.path / "ledger";
  simLedger l = make(5, 8, 3, payloadFormat::pretty);
  // Saving a tampered ledger checks that loading returns the altered body as it stands and does
  // not repair it or recompute its hashes.
  ASSERT_EQ(tamperRewrite(l, "2024-05-03"), "");
  ASSERT_EQ(saveLedger(l, dir.string()), "");
  auto back = loadLedger(dir.string());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->ListingText, l.ListingText);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(back->Days[i].Body, l.Days[i].Body);
  EXPECT_EQ(back->Format, payloadFormat::pretty);
  EXPECT_EQ(back->Seed, 8u);
  // Growing a loaded ledger continues the same generated sequence.
  ASSERT_EQ(appendDay(*back), "");
  // The sixth day matches only if seed, rows per kind and format all survived the round trip,
  // since the next day is generated from them.
  simLedger six = make(6, 8, 3, payloadFormat::pretty);
  EXPECT_EQ(back->Days[5].Body, six.Days[5].Body);
  // A missing directory must give an error, not an empty ledger.
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(loadLedger(dir.string()).has_value());
}

TEST(LedgerSimNodes, HeartbeatLineAndOnlineCount) {
  auto h = readHeartbeat(
      R"({"chain_hash":"ab","message":"2024-05-16: 哈希链复算不一致","name":"demo","node_id":"0123456789abcdef","ok":false,"region":"绿色版","tz":"UTC+08:00","verified_day":"2024-05-15","version":"go-0.2.1"})");
  ASSERT_TRUE(h);
  EXPECT_EQ(heartbeatLine("09:05:01", *h),
            "09:05:01 heartbeat 01234567 ok=false name=demo verified_day=2024-05-15 "
            "message=2024-05-16: 哈希链复算不一致");
  EXPECT_FALSE(readHeartbeat("[1]").has_value());
  EXPECT_FALSE(readHeartbeat("{").has_value());

  nodeRegistry r;
  auto now = std::chrono::steady_clock::now();
  // The times are set by hand around the ten-minute window, so no waiting is needed: 11 minutes
  // ago is out, 9 minutes ago and now are in, which makes 2.
  r.LastSeen["a"] = now - std::chrono::minutes(11);
  r.LastSeen["b"] = now - std::chrono::minutes(9);
  r.LastSeen["c"] = now;
  EXPECT_EQ(onlineCount(r, now), 2u);
  // Counting also prunes: the expired node is removed from the registry, not merely skipped.
  EXPECT_EQ(r.LastSeen.count("a"), 0u);
}

}  // namespace
}  // namespace witness

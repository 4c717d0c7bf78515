/*
 * Exercises the archived recheck from input to printed lines, and the index file through a round
 * trip. Digests and chain values are computed with the library's own functions instead of being
 * written out, so the tests pin how the pieces fit together, not particular hash values. Index
 * entries that must be refused are made with the encoder, which writes whatever it is given.
 */
#include "witness/core/evidence/archived_check.h"

#include <gtest/gtest.h>

#include <string>

#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"

namespace witness {
namespace {

std::string digestOf(const std::string& payload) {
  auto doc = readJSON(payload, readMode::wholeText);
  EXPECT_TRUE(doc.has_value());
  return payloadDigest(rootOf(*doc));
}

// The payload_hash is computed from the payload passed in, so each record built here agrees with
// itself, the altered one included; only its chain value can give it away.
std::string record(const std::string& payload) {
  return R"({"payload":)" + payload + R"(,"payload_hash":")" + digestOf(payload) + "\"}";
}

bool hasLine(const archivedCheckResult& r, const std::string& line) {
  return std::find(r.Lines.begin(), r.Lines.end(), line) != r.Lines.end();
}

TEST(ArchivedCheck, TheArchivedRecordGivesTheWitnessedValueAndItsRowsAreCompared) {
  const std::string was = R"({"rider_rows":[{"o":"R-1","kind":"earning","amount":4500}]})";
  const std::string now = R"({"rider_rows":[{"o":"R-1","kind":"earning","amount":4400}]})";
  // Two different starting points, so a chain value computed from one cannot pass for the other.
  const std::string listedBefore(64, 'a'), archivedBefore(64, 'b');
  const std::string witnessedFromListed = chainValue(listedBefore, digestOf(was));
  const std::string witnessedFromArchive = chainValue(archivedBefore, digestOf(was));
  // The current record is the same in each case; only the archived body and the witnessed value
  // vary.
  auto input = [&](const std::string& archivedBody, const std::string& witnessed) {
    archivedCheckInput in;
    in.Entry = {"2024-05-10", "archived-001.json", "current-001.json", "u",
                witnessed,    archivedBefore,      digestOf(was)};
    in.ArchivedBody = archivedBody;
    in.CurrentBody = record(now);
    in.ListedPrevious = listedBefore;
    in.ListedDayBefore = "2024-05-09";
    in.Witnessed = witnessed;
    return in;
  };
  struct Case {
    const char* name;
    archivedCheckInput in;
    bool gives;
  } cases[] = {
      {"from the listing's anchor before", input(record(was), witnessedFromListed), true},
      {"the day before rewritten too: from the archive's own previous value",
       input(record(was), witnessedFromArchive), true},
      {"an archived record altered since", input(record(now), witnessedFromListed), false},
  };
  // In the second case the start from the listing fails and the retry from archivedBefore
  // succeeds. In the third both starts fail, since the rows differ from those witnessed.
  for (Case& c : cases) {
    archivedCheckResult r = checkArchived(c.in);
    EXPECT_EQ(r.GivesWitnessed, c.gives) << c.name;
    // Amounts are in hundredths, so 4500 prints as 45.00. The line is required only when the check
    // succeeds: the altered archive equals the current record and has no row change to show.
    EXPECT_TRUE(hasLine(r, "    骑手行 R-1: 配送费 ¥45.00 → ¥44.00") || !c.gives) << c.name;
    EXPECT_TRUE(hasLine(r, "    rider row R-1: pay ¥45.00 → ¥44.00") || !c.gives) << c.name;
  }
  archivedCheckResult unreadable = checkArchived(input("not json", witnessedFromListed));
  EXPECT_FALSE(unreadable.GivesWitnessed);
}

TEST(ArchivedIndex, RoundTripsAndRefusesNamesOutsideTheFolder) {
  archivedEntry e{"2024-05-10",         "archived-001.json",
                  "current-001.json",   "http://x/ledger/days/2024-05-10",
                  std::string(64, 'a'), std::string(64, 'b'),
                  std::string(64, 'c')};
  auto back = decodeArchivedIndex(encodeArchivedIndex({e}));
  ASSERT_TRUE(back.has_value()) << back.error();
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0].Day, e.Day);
  EXPECT_EQ((*back)[0].Current, e.Current);
  EXPECT_EQ((*back)[0].Previous, e.Previous);
  e.Archived = "../witness-state.json";
  EXPECT_FALSE(decodeArchivedIndex(encodeArchivedIndex({e})).has_value());
  // The good file name is restored first, so the next refusal can come only from the chain value.
  e.Archived = "archived-001.json";
  e.Chain.assign(1, 'x');  // not a chain value
  EXPECT_FALSE(decodeArchivedIndex(encodeArchivedIndex({e})).has_value());
}

}  // namespace
}  // namespace witness

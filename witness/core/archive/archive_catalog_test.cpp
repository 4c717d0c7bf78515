#include "witness/core/archive/archive_catalog.h"

#include <gtest/gtest.h>

#include <string>

namespace witness {
namespace {

const std::string kA(64, 'a'), kB(64, 'b');

TEST(ArchiveCatalog, ReadsBackWhatWasWrittenAndRefusesOtherShapes) {
  archiveCatalog c;
  c.Segments.push_back({"segment-000001.war",
                        {123, 1737000000123456789, -5, 18446744073709551615u, true},
                        {{"2024-05-01", kA, 0, 100}, {"日/\"x\"", kB, 100, 23}}});
  c.Segments.push_back({"segment-000002.war", {}, {}});
  c.Owed.push_back({"2024-05-03", kA, kB, 2});
  const std::string text = encodeCatalog(c);
  EXPECT_TRUE(text.starts_with(R"({"format":"witness-archive-catalog-1","owed":[{"chain":")"))
      << text;
  EXPECT_TRUE(text.ends_with("}]}\n"));
  // What is owed comes first, so a catalogue's head tells whether anything is.
  EXPECT_FALSE(text.starts_with(catalogHeadOwingNothing()));
  archiveCatalog none = c;
  none.Owed.clear();
  EXPECT_TRUE(encodeCatalog(none).starts_with(catalogHeadOwingNothing()));
  auto back = decodeCatalog(text);
  ASSERT_TRUE(back.has_value());
  // The stamp's settled flag is not kept: it is the moment's, not the file's.
  c.Segments[0].Stamp.settled = false;
  EXPECT_EQ(*back, c);
  for (const std::string& bad :
       {std::string("{}"), std::string("["), text.substr(0, text.size() / 2),
        std::string(R"({"format":"witness-archive-catalog-2","owed":[],"segments":[]})"),
        std::string(R"({"format":"witness-archive-catalog-1","owed":[],"segments":[{"name":"s"}]})"),
        std::string(R"({"format":"witness-archive-catalog-1","owed":[{"day":"d","chain":"c","previous":"p","tries":"x"}],"segments":[]})")})
    EXPECT_FALSE(decodeCatalog(bad).has_value()) << bad;
}

// Copies of one (day, chain value) in several segments are held once, counted
// by their first record; another chain value of the day is another record.
TEST(ArchiveCatalog, EachDayAndChainValueIsHeldOnce) {
  archiveCatalog c;
  c.Segments.push_back({"segment-000001.war", {}, {{"d1", kA, 0, 100}, {"d2", kA, 100, 50}}});
  c.Segments.push_back({"segment-000002.war", {}, {{"d1", kA, 0, 90}, {"d1", kB, 90, 70}}});
  archiveHoldings h = holdingsOf(c);
  EXPECT_EQ(h.Held.size(), 3u);
  EXPECT_EQ(h.Bytes, 220u);
  EXPECT_TRUE(holds(h, "d1", kB));
  EXPECT_FALSE(holds(h, "d2", kB));
  EXPECT_FALSE(addHeld(h, "d2", kA, 10));
  EXPECT_TRUE(addHeld(h, "d3", kA, 10));
  EXPECT_EQ(h.Bytes, 230u);
  removeHeld(h, "d3", kA, 10);
  removeHeld(h, "d9", kA, 10);  // not held: nothing
  EXPECT_EQ(h.Bytes, 220u);

  addOwed(c, {"d2", kA, kB, 0});
  addOwed(c, {"d2", kA, kB, 1});  // once per (day, chain value)
  addOwed(c, {"d4", kA, kB, 0});
  EXPECT_EQ(c.Owed.size(), 2u);
  dropHeldOwed(c, h);
  ASSERT_EQ(c.Owed.size(), 1u);
  EXPECT_EQ(c.Owed[0].Day, "d4");
}

}  // namespace
}  // namespace witness

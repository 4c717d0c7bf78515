/*
 * Tests the text form of the two index files in an evidence folder. The first test writes
 * responses and a witnessed record and reads them back; the second feeds hand-made texts to the
 * decoders and expects each to be refused with a fitting message.
 */
#include "witness/core/evidence_format.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

const std::string kChain(64, 'c');

TEST(EvidenceFormat, FilesReadBackWhatWasWritten) {
  // The second Day holds a line feed, a quotation mark and markup characters, so the round trip
  // fails if escaping loses or changes any of them.
  std::vector<savedResponse> rs = {
      {"listing-001.json", "listing", "", "https://h/ledger/anchors?after=", 200,
       "Sun, 05 May 2024 10:00:00 GMT", "2024-05-05T10:00:01Z"},
      {"day-001.json", "day", "2024-05-02\n\"<&>", "https://h/ledger/days/x", 200, "", "t"}};
  auto back = decodeResponses(encodeResponses(rs));
  ASSERT_TRUE(back.has_value()) << back.error();
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[1].Day, "2024-05-02\n\"<&>");
  EXPECT_EQ((*back)[0].Date, rs[0].Date);
  EXPECT_EQ((*back)[0].Status, 200);

  // One problem text contains "; " and a line feed, to show that neither splits it into several
  // entries.
  witnessedRecord w{"go-0.2.1", 1714903200, {"锚点被改: 2024-05-01", "a; b\nc"},
                    {{"2024-05-01", kChain}}, {{"2024-05-02", kChain}}};
  auto wb = decodeWitnessed(encodeWitnessed(w));
  ASSERT_TRUE(wb.has_value()) << wb.error();
  EXPECT_EQ(wb->Problems, w.Problems);
  EXPECT_EQ(wb->Witnessed, w.Witnessed);
  EXPECT_EQ(wb->ChainBefore, w.ChainBefore);
  EXPECT_EQ(wb->VerdictTime, w.VerdictTime);
}

TEST(EvidenceFormat, HostileIndexesAreRefused) {
  // The file name is pasted into the JSON unescaped, so callers must escape it themselves: the
  // backslash case reaches the decoder as two backslashes and reads as one.
  auto entry = [](std::string file, std::string kind = "day") {
    return R"({"format":"witness-evidence-1","responses":[{"arrived":"","date":"","day":"d","file":")" +
           file + R"(","kind":")" + kind + R"(","status":200,"url":""}]})";
  };
  struct rejected {
    std::string text, fault;
  };
  for (const rejected& c : std::vector<rejected>{
           {entry("../witness-state.json"), "unsafe file name"},
           {entry("/etc/passwd"), "unsafe file name"},
           {entry("a\\\\b.json"), "unsafe file name"},
           {entry(".hidden"), "unsafe file name"},
           {entry("witnessed.json"), "is not a response file"},
           {entry("day-001.json", "script"), "unknown kind"},
           {R"({"format":"other","responses":[]})", "\"format\""},
           {R"({"format":"witness-evidence-1","responses":[1]})", "not an object"},
           {"[", "end of input"}}) {
    auto r = decodeResponses(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    // Looks for a fragment, so the message may say more around it.
    EXPECT_NE(r.error().find(c.fault), std::string::npos) << r.error();
  }
  auto w = decodeWitnessed(
      R"({"chain_before":[],"problems":[],"verdict_time":0,"version":"v","witnessed":[{"chain":7,"day":"d"}]})");
  ASSERT_FALSE(w.has_value());
  EXPECT_NE(w.error().find("\"chain\" is missing or not a string"), std::string::npos) << w.error();
}

}  // namespace
}  // namespace witness

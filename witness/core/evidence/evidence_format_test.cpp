/*
 * Checks the evidence encoders and decoders through their public functions alone. The first test
 * writes records, reads them back and compares fields; the second feeds hand-built JSON to the
 * decoders and looks for a fragment of the expected error. Those texts are built by small lambdas
 * from a valid base, so a case usually differs from an accepted file in one value.
 */
#include "witness/core/evidence/evidence_format.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

// Valid as a chain value: 64 characters, and 'c' is a lowercase hex digit.
const std::string kChain(64, 'c');

TEST(EvidenceFormat, FilesReadBackWhatWasWritten) {
  // The values follow the field order of savedResponse. The second record's day holds a line feed,
  // a quote and markup characters to exercise the escaping, and its arrival time lies in the last
  // second that is accepted.
  std::vector<savedResponse> rs = {
      {"listing-001.json", "listing", "", "https://h/ledger/anchors?after=", 200,
       "Sun, 05 May 2024 10:00:00 GMT", "2024-05-05T10:00:01Z", {}, {}},
      {"day-001.json", "day", "2024-05-02\n\"<&>", "https://h/ledger/days/x", 200, "", "9999-12-31T23:59:59Z", {}, {}}};
  // A refusal keeps its headers and why; it may have had no response.
  rs.push_back({"refusal-001.txt", "refusal", "d9", "https://h/ledger/days/d9", 0, "",
                "2024-05-05T10:00:02Z", "Server: x\nRetry-After: 5\n", "GET u: timeout"});
  auto back = decodeResponses(encodeResponses(rs));
  ASSERT_TRUE(back.has_value()) << back.error();
  // Pins the text itself, which a round trip alone would not: key order, the two refusal members
  // and the status as a bare number. In the raw string \n is a backslash and an n, as JSON escapes
  // a line feed.
  EXPECT_NE(encodeResponses(rs).find(R"({"arrived":"2024-05-05T10:00:02Z","date":"","day":"d9","failure":"GET u: timeout","file":"refusal-001.txt","headers":"Server: x\nRetry-After: 5\n","kind":"refusal","status":0,)"),
            std::string::npos)
      << encodeResponses(rs);
  // Stops the test on a wrong count, before the lines below index into the vector.
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ((*back)[2].Status, 0);
  EXPECT_EQ((*back)[2].Headers, rs[2].Headers);
  EXPECT_EQ((*back)[2].Failure, rs[2].Failure);
  EXPECT_EQ((*back)[1].Day, "2024-05-02\n\"<&>");
  EXPECT_EQ((*back)[0].Date, rs[0].Date);
  EXPECT_EQ((*back)[0].Status, 200);

  // Findings is left empty beside two problems, so the counts differ on reading and the texts must
  // still come back without it. They include non-ASCII characters and a line feed.
  witnessedRecord w{"go-0.2.1", 1714903200, {"锚点被改: 2024-05-01", "a; b\nc"},
                    {{"2024-05-01", kChain}}, {{"2024-05-02", kChain}}, {}};
  auto wb = decodeWitnessed(encodeWitnessed(w));
  ASSERT_TRUE(wb.has_value()) << wb.error();
  EXPECT_EQ(wb->Problems, w.Problems);
  EXPECT_EQ(wb->Witnessed, w.Witnessed);
  EXPECT_EQ(wb->ChainBefore, w.ChainBefore);
  EXPECT_EQ(wb->VerdictTime, w.VerdictTime);
}

TEST(EvidenceFormat, HostileIndexesAreRefused) {
  // Builds an index with one entry that is valid except for what the caller passes. The status is
  // inserted without quotes, so a case can supply 200.5 or a quoted string. The file name goes in
  // as JSON source, so its backslashes must be escaped for JSON as well as for C++.
  auto entry = [](std::string file, std::string kind = "day", std::string status = "200",
                  std::string arrived = "2024-05-05T10:00:00Z") {
    std::string one = R"({"arrived":")" + arrived + R"(","date":"","day":"d","file":")" + file +
                      R"(","kind":")" + kind + R"(","status":)" + status + R"(,"url":""})";
    return R"({"format":"witness-evidence-1","responses":[)" + one + "]}";
  };
  std::string twice = entry("day-001.json");
  // Copies the entry from its opening to its closing brace and puts the copy, after a comma, in
  // front of the closing "]}". The arguments are computed before replace changes the string.
  twice.replace(twice.find("]}"), 2, "," + twice.substr(twice.find("[{") + 1, twice.find("]}") - twice.find("[{") - 1) + "]}");
  struct rejected {
    std::string text, fault;
  };
  // The fault must come from the check that is meant, and decodeResponses stops at the first one:
  // status, then file name, duplicate, arrival time, reserved name and kind. For the duplicate in
  // capitals, rfind picks the second copy and 12 is the length of "day-001.json".
  for (const rejected& c : std::vector<rejected>{
           {entry("../witness-state.json"), "unsafe file name"},
           {entry("/etc/passwd"), "unsafe file name"},
           {entry("a\\\\b.json"), "unsafe file name"},
           {entry(".hidden"), "unsafe file name"},
           // Windows devices, whatever the case and extension.
           {entry("CON"), "unsafe file name"},
           {entry("nul.json"), "unsafe file name"},
           {entry("Com1.txt"), "unsafe file name"},
           {entry("lpt9"), "unsafe file name"},
           {entry("aux.tar.gz"), "unsafe file name"},
           {entry("day."), "unsafe file name"},
           {entry("witnessed.json"), "is not a response file"},
           {entry("day-001.json", "script"), "unknown kind"},
           {R"({"format":"other","responses":[]})", "\"format\""},
           {R"({"format":"witness-evidence-1","responses":[1]})", "not an object"},
           {"[", "end of input"},
           {twice, "\"day-001.json\" is listed twice"},
           {twice.substr(0, twice.rfind("day-001.json")) + "DAY-001.json" + twice.substr(twice.rfind("day-001.json") + 12),
            "\"DAY-001.json\" is listed twice"},
           {entry("day-001.json", "day", "200.5"), "not an HTTP status"},
           {entry("day-001.json", "day", "0"), "not an HTTP status"},  // only a refusal had none
           {entry("day-001.json", "day", "99"), "not an HTTP status"},
           {entry("day-001.json", "day", "\"200\""), "not an HTTP status"},
           {entry("day-001.json", "day", "200", "1969-12-31T23:59:59Z"), "not a time from 1970 to 9999"},
           {entry("day-001.json", "day", "200", "2024-13-01T00:00:00Z"), "not a time from 1970 to 9999"},
           {entry("day-001.json", "day", "200", ""), "not a time from 1970 to 9999"}}) {
    auto r = decodeResponses(c.text);
    // Must stop the test here, since calling error() on a result that holds a value is undefined.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_NE(r.error().find(c.fault), std::string::npos) << r.error();
  }
  // Names that only look like devices are plain.
  for (const char* name : {"CONSOLE.json", "com10", "lpt", "nul-1.json", "xcon.json"})
    EXPECT_TRUE(plainFileName(name)) << name;
  // Both arguments are inserted as raw JSON, so a chain can be the number 7 as well as a quoted
  // string. There is no "findings" member, which decodeWitnessed accepts.
  auto witnessed = [](std::string time, std::string chain) {
    return R"({"chain_before":[],"problems":[],"verdict_time":)" + time +
           R"(,"version":"v","witnessed":[{"chain":)" + chain + R"(,"day":"d"}]})";
  };
  const std::string good = "\"" + kChain + "\"";
  // The last accepted second; the table below has the next one, 253402300800, refused.
  EXPECT_TRUE(decodeWitnessed(witnessed("253402300799", good)).has_value());
  // The time is checked before the chains. The chain cases therefore use time 0, the lowest one
  // accepted, and the time cases use a good chain.
  for (const rejected& c : std::vector<rejected>{
           {witnessed("0", "7"), "\"chain\" is missing or not a string"},
           {witnessed("0", "\"ABC\""), "not 64 lowercase hex digits"},
           {witnessed("0", "\"" + std::string(64, 'C') + "\""), "not 64 lowercase hex digits"},
           {witnessed("-1", good), "not a time from 1970 to 9999"},
           {witnessed("253402300800", good), "not a time from 1970 to 9999"},
           {witnessed("1.5", good), "not a time from 1970 to 9999"}}) {
    auto w = decodeWitnessed(c.text);
    ASSERT_FALSE(w.has_value()) << c.text;
    EXPECT_NE(w.error().find(c.fault), std::string::npos) << w.error();
  }
}

}  // namespace
}  // namespace witness

/*
 * Compares pairs of JSON payload texts and checks the exact lines reported for their differences.
 * Both tests go through one helper, which reads the two texts, compares them and joins the row
 * lines and the member lines into one list. The expected lists are therefore sensitive to order:
 * row changes come first, then rates, totals and other members.
 */
#include "witness/core/ledger/record_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "witness/core/json/json_reader.h"

namespace witness {
namespace {

// Asks for full row lines, so added and removed rows show their fields. A text that does not parse
// records a test failure and gives an empty list, so roots are taken only from documents that
// exist.
std::vector<std::string> linesBetween(const std::string& a, const std::string& b, language lang) {
  auto da = readJSON(a, readMode::wholeText), db = readJSON(b, readMode::wholeText);
  EXPECT_TRUE(da && db) << a << " / " << b;
  if (!da || !db) return {};
  payloadChanges c = comparePayloads(rootOf(*da), rootOf(*db));
  std::vector<std::string> lines = rowChangeLines(c, lang, true);
  for (std::string& l : memberChangeLines(c, lang)) lines.push_back(std::move(l));
  return lines;
}

TEST(RecordChanges, RowsByIdFieldsOldToNewRatesAndTotals) {
  // Amounts are counted in hundredths, so 4500 is expected as ¥45.00 and 60 as ¥0.60, while the
  // rate 0.06 is printed as it stands.
  const std::string base =
      R"({"commission_rate_max":0.06,"rider_rows":[{"o":"R-000123","rider":"王师傅","kind":"earning","amount":4500},)"
      R"({"o":"R-000124","kind":"earning","amount":300}],"merchant_rows":[{"o":"M-1","food":1000,"commission":60,"net":940}],)"
      R"("totals":{"merchant_net":940,"rider_amount":4800,"platform_commission":60}})";
  // Totals are compared as given, not summed from the rows: in the third case the rider rows come
  // to 4500 + 305 = 4805, but both payloads say 4800, so no total line is expected.
  struct Case {
    const char* name;
    std::string after;
    std::vector<std::string> want;
  } cases[] = {
      {"key order only is no change",
       R"({"totals":{"platform_commission":60,"rider_amount":4800,"merchant_net":940},)"
       R"("merchant_rows":[{"net":940,"commission":60,"food":1000,"o":"M-1"}],"rider_rows":)"
       R"([{"o":"R-000124","amount":300,"kind":"earning"},{"amount":4500,"kind":"earning","rider":"王师傅","o":"R-000123"}],"commission_rate_max":0.06})",
       {}},
      {"field changed, total following",
       R"({"commission_rate_max":0.06,"rider_rows":[{"o":"R-000123","rider":"王师傅","kind":"earning","amount":4400},)"
       R"({"o":"R-000124","kind":"earning","amount":300}],"merchant_rows":[{"o":"M-1","food":1000,"commission":60,"net":940}],)"
       R"("totals":{"merchant_net":940,"rider_amount":4700,"platform_commission":60}})",
       {"骑手行 R-000123: 配送费 ¥45.00 → ¥44.00", "骑手所得合计 ¥48.00 → ¥47.00"}},
      {"row added and row removed",
       R"({"commission_rate_max":0.06,"rider_rows":[{"o":"R-000123","rider":"王师傅","kind":"earning","amount":4500},)"
       R"({"o":"R-000125","kind":"earning","amount":305}],"merchant_rows":[{"o":"M-1","food":1000,"commission":60,"net":940}],)"
       R"("totals":{"merchant_net":940,"rider_amount":4800,"platform_commission":60}})",
       {"骑手行 R-000125: 新增(类型 earning;配送费 ¥3.05)",
        "骑手行 R-000124: 删除(类型 earning;配送费 ¥3.00)"}},
      {"rate changed, two fields of one row, a member dropped",
       R"({"commission_rate_max":0.08,"rider_rows":[{"o":"R-000123","rider":"王师傅","kind":"earning","amount":4500},)"
       R"({"o":"R-000124","kind":"earning","amount":300}],"merchant_rows":[{"o":"M-1","food":1000,"commission":80,"net":920}],)"
       R"("totals":{"merchant_net":940,"rider_amount":4800}})",
       {"商家行 M-1: 佣金 ¥0.60 → ¥0.80;净额 ¥9.40 → ¥9.20", "佣金率上限 0.06 → 0.08",
        "平台佣金合计 ¥0.60 → (无)"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(linesBetween(base, c.after, language::chinese), c.want) << c.name;
  EXPECT_EQ(linesBetween(base, cases[1].after, language::english),
            (std::vector<std::string>{"rider row R-000123: pay ¥45.00 → ¥44.00",
                                      "riders' pay total ¥48.00 → ¥47.00"}));
}

TEST(RecordChanges, RepeatedIdsPairInOrderAndNonObjectsByPosition) {
  // The two rows with id 7 pair first with first and second with second, so only 4 → -4 is
  // reported for them. The plain 5 stands third in its array and is named #3.
  EXPECT_EQ(linesBetween(R"({"voucher_rows":[{"p":7,"fee":3},{"p":7,"fee":4},5]})",
                         R"({"voucher_rows":[{"p":7,"fee":3},{"p":7,"fee":-4},6],"notes":"x"})",
                         language::chinese),
            (std::vector<std::string>{"团购行 7: 服务费 ¥0.04 → -¥0.04", "团购行 #3: 5 → 6",
                                      "备注 (无) → x"}));
}

}  // namespace
}  // namespace witness

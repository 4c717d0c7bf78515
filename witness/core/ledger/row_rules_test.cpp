/*
 * Feeds small day payloads, written as JSON text, through the row rules and compares the rendered
 * Chinese problem texts with an expected list. Most tests hand their cases to checkAll, which
 * calls rulesOf to read, verify and render each one. Whole lists are compared, so a missing, extra
 * or reordered problem fails a case. A payload holding NaN cannot be written as JSON text and is
 * built with jsonBuilder instead, and the last test calls the count and amount readers directly.
 * The tests share no state.
 */
#include "witness/core/ledger/row_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "witness/core/json/json_builder.h"
#include "witness/core/json/json_reader.h"

namespace witness {
namespace {

using texts = std::vector<std::string>;

// An empty want says that the payload is clean; otherwise it holds the texts in the order
// verifyRows reports them.
struct ruleCase {
  const char* payload;  // a day payload as JSON text
  texts want;
};

// Problems keep the order of verifyRows. A payload that cannot be read yields one text that no
// rule produces, so a typing slip in a case fails it instead of passing for a clean day.
texts rulesOf(const char* payload) {
  auto doc = readJSON(payload, readMode::wholeText);
  if (!doc) return {"unreadable payload: " + doc.error()};
  texts out;
  for (const rowProblem& p : verifyRows(rootOf(*doc))) out.push_back(rowProblemText(p));
  return out;
}

// EXPECT rather than ASSERT lets the remaining cases run after a failure, and the payload is
// printed to tell which case it was.
void checkAll(const std::vector<ruleCase>& cases) {
  for (const ruleCase& c : cases) EXPECT_EQ(rulesOf(c.payload), c.want) << c.payload;
}

// The rows under wrong or misspelt keys would break a rule if they were read: the merchant object
// has net 0 against 1 - 9, and a commission of 9 against a limit of 1.06. An empty result
// therefore shows that they were skipped.
TEST(RowRules, NoRowsOrRowsKeysOfOtherKindsGiveNoProblems) {
  checkAll({
      {R"({})", {}},
      {R"({"merchant_rows":[],"rider_rows":[],"voucher_rows":[],"stay_rows":[]})", {}},
      {R"({"merchant_rows":{"o":"m","food":1,"commission":9,"net":0},"rider_rows":"r",
           "voucher_rows":null,"stay_rows":5,"totals":{}})",
       {}},
      // Keys are matched exactly.
      {R"({"Merchant_Rows":[{"o":"m","net":1}],"rider_rows ":[{"o":"r"}]})", {}},
  });
}

// The limit is |food| × rate + 1, here 100 × 0.06 + 1 = 7, and the comparison is strict: a
// commission of 7 passes and 7.5 fails. For m2 the magnitudes count, so -8 fails against the same
// 7.
TEST(RowRules, MerchantIdentityAndAbsoluteLimit) {
  checkAll({
      {R"({"merchant_rows":[{"o":"m1","food":100,"commission":7,"net":93}]})", {}},
      {R"({"merchant_rows":[{"o":"m1","food":100,"commission":7.5,"net":92.5}]})",
       {"商家行 m1: 佣金超过 6%"}},
      // Absolute values: a negative commission beyond the limit is flagged.
      {R"({"merchant_rows":[{"o":"m2","food":-100,"commission":-8,"net":-92}]})",
       {"商家行 m2: 佣金超过 6%"}},
      {R"({"merchant_rows":[{"o":"m2","food":-100,"commission":-7,"net":-93}]})", {}},
      {R"({"merchant_rows":[{"o":"m3","food":100,"commission":7,"net":93.01}]})",
       {"商家行 m3: 净额恒等式不成立"}},
      // Both tests fail: identity first.
      {R"({"merchant_rows":[{"o":"m4","food":100,"commission":50,"net":1}]})",
       {"商家行 m4: 净额恒等式不成立", "商家行 m4: 佣金超过 6%"}},
      // The identity is an exact double equality: 0.3 - 0.1 is not 0.2.
      {R"({"merchant_rows":[{"o":"m5","food":0.3,"commission":0.1,"net":0.2}]})",
       {"商家行 m5: 净额恒等式不成立"}},
      {R"({"merchant_rows":[{"o":"m5","food":0.3,"commission":0.1,"net":0.19999999999999998}]})",
       {}},
  });
}

// Each amount is chosen so that the fallback changes the outcome. A commission of 8 exceeds the
// default limit of 7 but would pass under 0.5, whose limit is 51. A voucher fee of 5 fits 0.05 but
// not the default, which expects 3. A stay fee of 7 exceeds the default limit of 6.
TEST(RowRules, RatesFallBackOnlyWhenAbsentOrNotANumber) {
  checkAll({
      {R"({"commission_rate_max":"0.5","merchant_rows":[{"o":1,"food":100,"commission":8,"net":92}]})",
       {"商家行 1: 佣金超过 6%"}},
      {R"({"commission_rate_max":null,"merchant_rows":[{"o":1,"food":100,"commission":8,"net":92}]})",
       {"商家行 1: 佣金超过 6%"}},
      {R"({"commission_rate_max":0.1,"merchant_rows":[{"o":1,"food":100,"commission":8,"net":92}]})",
       {}},
      // A rate of 0 is used: the limit is then exactly 1.
      {R"({"commission_rate_max":0,"merchant_rows":[{"o":1,"food":100,"commission":1,"net":99},
           {"o":2,"food":100,"commission":1.5,"net":98.5}]})",
       {"商家行 2: 佣金超过 0%"}},
      // A negative rate is used too; 100 × -0.001 prints with its sign.
      {R"({"commission_rate_max":-0.001,"merchant_rows":[{"o":1,"food":0,"commission":1.5,"net":-1.5}]})",
       {"商家行 1: 佣金超过 -0%"}},
      {R"({"voucher_rate":"0.05","voucher_rows":[{"p":"v","gross":100,"fee":5,"net":95}]})",
       {"团购行 v: 服务费不是 3%"}},
      {R"({"voucher_rate":0,"voucher_rows":[{"p":"v1","gross":100,"fee":0,"net":100},
           {"p":"v2","gross":100,"fee":1,"net":99}]})",
       {"团购行 v2: 服务费不是 0%"}},
      {R"({"stay_rate":[0.5],"stay_rows":[{"s":"s","kind":"settle","gross":100,"fee":7,"net":93}]})",
       {"住宿行 s: 佣金超过 5%"}},
      {R"({"stay_rate":0.5,"stay_rows":[{"s":"s","kind":"settle","gross":100,"fee":7,"net":93}]})",
       {}},
  });
}

// A missing or textual amount reads as 0, which is not negative, so even "-5" as text passes. r1
// to r4 fail on the kind whatever their amount; r5 has the right kind and fails on its amount.
TEST(RowRules, RiderNeedsExactKindEarningAndNonNegativeAmount) {
  checkAll({
      {R"({"rider_rows":[{"o":"r","kind":"earning","amount":0},{"o":"r","kind":"earning"},
           {"o":"r","kind":"earning","amount":"-5"},{"o":"r","kind":"earning","amount":12.5}]})",
       {}},
      {R"({"rider_rows":[{"o":"r1","kind":"Earning","amount":5},{"o":"r2","amount":5},
           {"o":"r3","kind":"earning ","amount":5},{"o":"r4","kind":["earning"]},
           {"o":"r5","kind":"earning","amount":-0.01}]})",
       {"骑手行 r1: 配送费被冲减", "骑手行 r2: 配送费被冲减", "骑手行 r3: 配送费被冲减",
        "骑手行 r4: 配送费被冲减", "骑手行 r5: 配送费被冲减"}},
  });
}

// 999 × 0.03 is 29.97, truncated to 29, and -29.97 becomes -29, not the -30 that rounding down
// would give (v4). v2 has the right fee but a net of 969 instead of 970, and still gets the fee
// text. v3 breaks both tests and is reported once.
TEST(RowRules, VoucherFeeIsTruncatedProductAndOneMessageAtMost) {
  checkAll({
      {R"({"voucher_rows":[{"p":"v","gross":999,"fee":29,"net":970},
           {"p":"v","gross":-999,"fee":-29,"net":-970},{"p":"v","gross":0,"fee":0,"net":0}]})",
       {}},
      {R"({"voucher_rows":[{"p":"v1","gross":999,"fee":30,"net":969},
           {"p":"v2","gross":999,"fee":29,"net":969},{"p":"v3","gross":999,"fee":30,"net":0},
           {"p":"v4","gross":-999,"fee":-30,"net":-969},{"p":"v5","gross":999,"fee":29.97,"net":969.03}]})",
       {"团购行 v1: 服务费不是 3%", "团购行 v2: 服务费不是 3%", "团购行 v3: 服务费不是 3%",
        "团购行 v4: 服务费不是 3%", "团购行 v5: 服务费不是 3%"}},
      // 0.29 × 100 is 28.999999999999996: the expected fee is 28, the message says 29%.
      {R"({"voucher_rate":0.29,"voucher_rows":[{"p":"a","gross":100,"fee":28,"net":72},
           {"p":"b","gross":100,"fee":29,"net":71}]})",
       {"团购行 b: 服务费不是 29%"}},
  });
}

// Products of 2^63 or more in magnitude expect the most negative 64-bit
// integer as the fee; just below 2^63 the product converts exactly.
TEST(RowRules, VoucherFeeBeyondInt64Range) {
  // The gross of "below" is 2^63 - 1024, the largest double under 2^63. For "at" the expected fee
  // is -2^63, so the identity needs a net of 2^63 + 2^63 = 2^64. In "inf" the net stays 1e308
  // because adding 2^63 is lost in rounding.
  checkAll({
      {R"({"voucher_rate":1,"voucher_rows":[
           {"p":"below","gross":9223372036854774784,"fee":9223372036854774784,"net":0},
           {"p":"at","gross":9223372036854775808,"fee":-9223372036854775808,"net":18446744073709551616},
           {"p":"neg","gross":-9223372036854775808,"fee":-9223372036854775808,"net":0},
           {"p":"far","gross":1e19,"fee":-9223372036854775808,"net":1.9223372036854776e19}]})",
       {}},
      {R"({"voucher_rate":1,"voucher_rows":[{"p":"at","gross":9223372036854775808,
           "fee":9223372036854775808,"net":0}]})",
       {"团购行 at: 服务费不是 100%"}},
      // An infinite product; the rate's percentage overflows as well.
      {R"({"voucher_rate":1e308,"voucher_rows":[
           {"p":"inf","gross":1e308,"fee":-9223372036854775808,"net":1e308},
           {"p":"zero","gross":1e308,"fee":0,"net":1e308}]})",
       {"团购行 zero: 服务费不是 +Inf%"}},
  });

  // A product that is not a number (only reachable through a built document)
  // expects the most negative integer too, without undefined behaviour.
  jsonBuilder b;
  // One voucher row with gross 1: the NaN rate makes the product NaN, whatever the gross.
  b.beginObject();
  b.key("voucher_rate");
  b.number(std::numeric_limits<double>::quiet_NaN());
  b.key("voucher_rows");
  b.beginArray();
  b.beginObject();
  b.key("p");
  b.string("nan");
  b.key("gross");
  b.number(1);
  b.key("fee");
  b.number(-9223372036854775808.0);
  b.key("net");
  // The sum rounds to 2^63 in a double, exactly as gross - fee does inside the rule, so the
  // identity holds.
  b.number(1 + 9223372036854775808.0);
  // The three end calls close the row, the array and the payload, in that order.
  b.end();
  b.end();
  b.end();
  jsonDoc d = b.finish();
  EXPECT_TRUE(verifyRows(rootOf(d)).empty());
}

// The settle limit is 100 × 0.05 + 1 = 6, so a fee of 6 passes and 6.5 fails, while -50 passes
// because its sign is kept. x3 satisfies the settle identity, but "Settle" does not match the kind
// text; it falls to the last branch, where a fee other than 0 fails.
TEST(RowRules, StayBranchesByKind) {
  checkAll({
      // settle: no absolute value in the limit; the limit itself passes.
      {R"({"stay_rows":[{"s":"a","kind":"settle","gross":100,"fee":-50,"net":150},
           {"s":"b","kind":"settle","gross":100,"fee":6,"net":94}]})",
       {}},
      {R"({"stay_rows":[{"s":"c","kind":"settle","gross":100,"fee":6.5,"net":93.5},
           {"s":"d","kind":"settle","gross":100,"fee":5,"net":94},
           {"s":"e","kind":"settle","gross":100,"fee":10,"net":0}]})",
       {"住宿行 c: 佣金超过 5%", "住宿行 d: 净额恒等式不成立", "住宿行 e: 净额恒等式不成立",
        "住宿行 e: 佣金超过 5%"}},
      // penalty: fee 0 and -gross <= net < 0.
      {R"({"stay_rows":[{"s":"p","kind":"penalty","gross":100,"fee":0,"net":-100},
           {"s":"p","kind":"penalty","gross":100,"net":-0.5}]})",
       {}},
      {R"({"stay_rows":[{"s":"p1","kind":"penalty","gross":100,"fee":0,"net":-101},
           {"s":"p2","kind":"penalty","gross":100,"fee":0,"net":0},
           {"s":"p3","kind":"penalty","gross":100,"fee":1,"net":-50}]})",
       {"住宿行 p1: 违约金行越界", "住宿行 p2: 违约金行越界", "住宿行 p3: 违约金行越界"}},
      // Any other kind, also none or a non-text one: fee 0 and 0 <= net <= gross.
      {R"({"stay_rows":[{"s":"x","kind":"cancel","gross":100,"fee":0,"net":0},
           {"s":"x","gross":100,"fee":0,"net":100},{"s":"x","kind":7,"gross":100,"net":50}]})",
       {}},
      {R"({"stay_rows":[{"s":"x1","kind":"cancel","gross":100,"fee":0,"net":-1},
           {"s":"x2","gross":100,"fee":0,"net":101},
           {"s":"x3","kind":"Settle","gross":100,"fee":5,"net":95}]})",
       {"住宿行 x1: 取消/未入住资金越界", "住宿行 x2: 取消/未入住资金越界",
        "住宿行 x3: 取消/未入住资金越界"}},
  });
}

// Sums and products that overflow to an infinity compare as usual.
TEST(RowRules, OverflowToInfinity) {
  // In the first case food - commission is infinite and differs from the net, while the limit is
  // infinite too and so is not exceeded: one problem, not two. The last case sits on the bounds
  // net = -gross and net = gross, which are allowed.
  checkAll({
      {R"({"commission_rate_max":1e308,"merchant_rows":[
           {"o":"big","food":1e308,"commission":-1e308,"net":1e308}]})",
       {"商家行 big: 净额恒等式不成立"}},
      {R"({"merchant_rows":[{"o":"big","food":1e308,"commission":1e308,"net":0}]})",
       {"商家行 big: 佣金超过 6%"}},
      {R"({"stay_rows":[{"s":"big","kind":"settle","gross":-1e308,"fee":1e308,"net":-1e308}]})",
       {"住宿行 big: 净额恒等式不成立", "住宿行 big: 佣金超过 5%"}},
      {R"({"stay_rows":[{"s":"big","kind":"penalty","gross":1e308,"net":-1e308},
           {"s":"big","kind":"cancel","gross":1e308,"net":1e308}]})",
       {}},
  });
}

// An amount field of any kind but number reads as 0; so do misspelt keys.
TEST(RowRules, AmountsOfOtherKindsReadAsZero) {
  // Rows whose amounts all read as 0 satisfy the identities and limits, hence the first empty
  // list. Row 3 loses its commission, so 93 is compared with 100 - 0. Row 4 loses its food, which
  // also lowers its limit to 1, and 7 exceeds that.
  checkAll({
      {R"({"merchant_rows":[{"o":1,"food":"100","commission":null,"net":false},
           {"o":2,"food":[100],"commission":{"v":7},"net":true}],
           "voucher_rows":[{"p":1,"gross":"1000","fee":null,"net":[]}],
           "stay_rows":[{"s":1,"kind":"settle","gross":{},"fee":"9","net":null}]})",
       {}},
      {R"({"merchant_rows":[{"o":3,"food":100,"commission":"7","net":93},
           {"o":4,"Food":100,"commission":7,"net":93}]})",
       {"商家行 3: 净额恒等式不成立", "商家行 4: 净额恒等式不成立", "商家行 4: 佣金超过 6%"}},
  });
}

// The rider kind "x" makes each row fail, so that its id gets printed. Numbers switch to exponent
// form at 1000000 while the text "1234567" stays as written, an absent id prints like null, and
// object keys come out sorted.
TEST(RowRules, IdsPrintInTheirDefaultTextForm) {
  checkAll({
      {R"({"rider_rows":[{"kind":"x"},{"o":null,"kind":"x"},{"o":100000,"kind":"x"},
           {"o":1000000,"kind":"x"},{"o":0.00001,"kind":"x"},{"o":true,"kind":"x"},
           {"o":"1234567","kind":"x"},{"o":1234567,"kind":"x"},{"o":[1,"a",null],"kind":"x"},
           {"o":{"b":2,"a":"%d"},"kind":"x"},{"O":"upper","kind":"x"}]})",
       {"骑手行 <nil>: 配送费被冲减", "骑手行 <nil>: 配送费被冲减", "骑手行 100000: 配送费被冲减",
        "骑手行 1e+06: 配送费被冲减", "骑手行 1e-05: 配送费被冲减", "骑手行 true: 配送费被冲减",
        "骑手行 1234567: 配送费被冲减", "骑手行 1.234567e+06: 配送费被冲减",
        "骑手行 [1 a <nil>]: 配送费被冲减", "骑手行 map[a:%d b:2]: 配送费被冲减",
        "骑手行 <nil>: 配送费被冲减"}},
      // Each kind reads its own id key.
      {R"({"merchant_rows":[{"o":"M","p":"x","s":"x","net":1}],
           "voucher_rows":[{"o":"x","p":"V","s":"x","net":1}],
           "stay_rows":[{"o":"x","p":"x","s":"S","fee":1}]})",
       {"商家行 M: 净额恒等式不成立", "团购行 V: 服务费不是 3%", "住宿行 S: 取消/未入住资金越界"}},
  });
}

// Positions count the valid rows too: "x" is #3 because the good row is #2. A non-object element
// does not stop the check, as "bad" after it is still reported. Empty voucher and stay objects
// pass, since all their amounts read as 0.
TEST(RowRules, KindsInFixedOrderAndNonObjectElementsReported) {
  checkAll({
      {R"({"stay_rows":[{"s":"s","fee":1}],"voucher_rows":[{"p":"v","fee":1}],
           "rider_rows":[{"o":"r"}],"merchant_rows":[{"o":"m","net":1}]})",
       {"商家行 m: 净额恒等式不成立", "骑手行 r: 配送费被冲减", "团购行 v: 服务费不是 3%",
        "住宿行 s: 取消/未入住资金越界"}},
      {R"({"merchant_rows":[1,{"o":"ok","food":100,"commission":6,"net":94},"x",null,[],
           {"o":"bad","net":1}],
           "rider_rows":[true],"voucher_rows":[{"p":"ok"},{}],"stay_rows":[{},[{}]]})",
       {"商家行 #1: 不是对象", "商家行 #3: 不是对象", "商家行 #4: 不是对象", "商家行 #5: 不是对象",
        "商家行 bad: 净额恒等式不成立", "骑手行 #1: 不是对象", "住宿行 #2: 不是对象"}},
  });
}

TEST(RowRules, RowCountAndAmountReaders) {
  auto doc = readJSON(
      R"({"merchant_rows":[1,{},[]],"rider_rows":{"a":1},"voucher_rows":"xy","stay_rows":[],
          "n":-12.5,"i":7,"t":"3","z":null,"b":true,"a":[1],"o":{"n":1}})",
      readMode::wholeText);
  // ASSERT ends the test here on a failed read, before doc is dereferenced below.
  ASSERT_TRUE(doc.has_value()) << doc.error();
  jsonValue p = rootOf(*doc);
  // Elements are counted whatever their type, including the 1 and the [] that verifyRows would
  // report as non-objects.
  EXPECT_EQ(rowCount(p, "merchant_rows"), 3u);
  EXPECT_EQ(rowCount(p, "rider_rows"), 0u);
  EXPECT_EQ(rowCount(p, "voucher_rows"), 0u);
  EXPECT_EQ(rowCount(p, "stay_rows"), 0u);
  EXPECT_EQ(rowCount(p, "missing"), 0u);
  EXPECT_EQ(amountOf(p, "n"), -12.5);
  EXPECT_EQ(amountOf(p, "i"), 7);
  for (const char* key : {"t", "z", "b", "a", "o", "missing", "N"})
    EXPECT_EQ(amountOf(p, key), 0) << key;
  // An array and a default-constructed value are not objects, so both readers give 0 instead of
  // failing.
  EXPECT_EQ(amountOf(p.find("merchant_rows"), "n"), 0);
  EXPECT_EQ(amountOf(jsonValue{}, "n"), 0);
  EXPECT_EQ(rowCount(jsonValue{}, "merchant_rows"), 0u);
}

}  // namespace
}  // namespace witness

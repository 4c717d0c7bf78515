#include "witness/core/row_rules.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "witness/core/format.h"

namespace witness {
namespace {

// The rate under key when it is a JSON number (0 and negatives included),
// else the default.
double rateOf(jsonValue payload, std::string_view key, double fallback) {
  jsonValue v = payload.find(key);
  return v.valid() && v.isNumber() ? v.number() : fallback;
}

// True when object's key holds exactly the text want.
bool kindIs(jsonValue row, std::string_view want) {
  jsonValue v = row.find("kind");
  return v.valid() && v.isString() && v.text() == want;
}

// "%.0f%%" of 100 × rate.
std::string percentText(double rate) { return formatFixed0(100 * rate) + "%"; }

// The voucher rate × gross truncated toward zero to a signed 64-bit integer; a product that
// is not a number or whose magnitude is 2^63 or more gives the most negative
// 64-bit integer.
std::int64_t expectedVoucherFee(double rate, double gross) {
  const double product = rate * gross;
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(product) || std::fabs(product) >= kTwo63)
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(product);
}

// Calls check(row, position) for each element of the array under key; a
// non-object element becomes the problem "<label> #N: 不是对象".
template <typename Check>
void eachRow(jsonValue payload, std::string_view key, std::string_view label,
             std::vector<std::string>& problems, Check check) {
  jsonValue rows = payload.find(key);
  if (!rows.valid() || !rows.isArray()) return;
  long long position = 0;
  for (jsonValue row : elements(rows)) {
    ++position;
    if (!row.isObject()) {
      problems.push_back(formatText("%s #%d: 不是对象", {label, position}));
      continue;
    }
    check(row);
  }
}

}  // namespace

std::vector<std::string> verifyRows(jsonValue payload) {
  std::vector<std::string> problems;
  const double rm = rateOf(payload, "commission_rate_max", kDefaultCommissionRateMax);
  const double rv = rateOf(payload, "voucher_rate", kDefaultVoucherRate);
  const double rs = rateOf(payload, "stay_rate", kDefaultStayRate);

  eachRow(payload, "merchant_rows", "商家行", problems, [&](jsonValue row) {
    const std::string id = formatId(row.find("o"));
    const double food = amountOf(row, "food");
    const double commission = amountOf(row, "commission");
    const double net = amountOf(row, "net");
    if (net != food - commission)
      problems.push_back(formatText("商家行 %s: 净额恒等式不成立", {id}));
    if (std::fabs(commission) > std::fabs(food) * rm + 1)
      problems.push_back(formatText("商家行 %s: 佣金超过 %s", {id, percentText(rm)}));
  });

  eachRow(payload, "rider_rows", "骑手行", problems, [&](jsonValue row) {
    // The amount is looked at only for an earning row.
    if (!kindIs(row, "earning") || amountOf(row, "amount") < 0)
      problems.push_back(formatText("骑手行 %s: 配送费被冲减", {formatId(row.find("o"))}));
  });

  eachRow(payload, "voucher_rows", "团购行", problems, [&](jsonValue row) {
    const double gross = amountOf(row, "gross");
    const double fee = amountOf(row, "fee");
    const double net = amountOf(row, "net");
    const double expected = static_cast<double>(expectedVoucherFee(rv, gross));
    // One message at most: the identity is not evaluated once the fee failed.
    if (fee != expected || net != gross - fee)
      problems.push_back(
          formatText("团购行 %s: 服务费不是 %s", {formatId(row.find("p")), percentText(rv)}));
  });

  eachRow(payload, "stay_rows", "住宿行", problems, [&](jsonValue row) {
    const std::string id = formatId(row.find("s"));
    const double gross = amountOf(row, "gross");
    const double fee = amountOf(row, "fee");
    const double net = amountOf(row, "net");
    if (kindIs(row, "settle")) {
      if (net != gross - fee) problems.push_back(formatText("住宿行 %s: 净额恒等式不成立", {id}));
      // No absolute values here: a negative fee never exceeds the limit.
      if (fee > gross * rs + 1)
        problems.push_back(formatText("住宿行 %s: 佣金超过 %s", {id, percentText(rs)}));
    } else if (kindIs(row, "penalty")) {
      if (fee != 0 || net >= 0 || net < -gross)
        problems.push_back(formatText("住宿行 %s: 违约金行越界", {id}));
    } else {
      if (fee != 0 || net < 0 || net > gross)
        problems.push_back(formatText("住宿行 %s: 取消/未入住资金越界", {id}));
    }
  });
  return problems;
}

std::size_t rowCount(jsonValue payload, std::string_view key) {
  if (!payload.valid() || !payload.isObject()) return 0;
  jsonValue v = payload.find(key);
  return v.valid() && v.isArray() ? v.size() : 0;
}

double amountOf(jsonValue object, std::string_view key) {
  if (!object.valid() || !object.isObject()) return 0;
  jsonValue v = object.find(key);
  return v.valid() && v.isNumber() ? v.number() : 0;
}

}  // namespace witness

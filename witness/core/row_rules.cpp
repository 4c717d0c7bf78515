/*
 * Checks the rows of a day's payload and words each broken rule as a problem text. verifyRows
 * reads the rates once, then walks the four kinds of row; factsOf gathers a row's facts,
 * rowFailures judges them as a set of bits, and appendRowProblems turns the bits into texts.
 * rowCount and amountOf stand apart and give 0 for whatever they can't read.
 */
#include "witness/core/row_rules.h"

#include <array>

#include "witness/core/format.h"

namespace witness {
namespace {

// The rate under key when it is a JSON number (0 and negatives included),
// else the default.
double rateOf(jsonValue payload, std::string_view key, double fallback) {
  jsonValue v = payload.find(key);
  return v.valid() && v.isNumber() ? v.number() : fallback;
}

// "%.0f%%" of 100 × rate.
std::string percentText(double rate) { return formatFixed0(100 * rate) + "%"; }

// The facts of an object row, found in one pass over its members.
rowFacts factsOf(rowKind k, jsonValue row, jsonValue& id) {
  // The id is handed back raw and stays an invalid value when the row has none. If the id key is
  // repeated, the last one wins. A member that is neither text nor number is still noted, as an
  // empty rowValue.
  rowFacts f;
  id = jsonValue{};
  for (jsonMember member : members(row)) {
    const rowMember m = rowMemberOf(k, member.key);
    const jsonValue v = member.value;
    if (m == rowMember::id) {
      id = v;
    } else if (v.isString()) {
      noteRowMember(f, m, textValue(v.text()));
    } else {
      noteRowMember(f, m, v.isNumber() ? numberValue(v.number()) : rowValue{});
    }
  }
  return f;
}

}  // namespace

std::string_view rowLabel(rowKind k) {
  static constexpr std::array<std::string_view, kRowKinds> kLabels = {"商家行", "骑手行", "团购行",
                                                                      "住宿行"};
  // The kind's numeric value is the index, so the labels must stay in the order of rowKind.
  return kLabels[static_cast<std::size_t>(k)];
}

// One row can add several texts, since each bit is tested on its own. The penalty and refund texts
// carry the lodging label outright, so those bits must be set for stay rows only.
void appendRowProblems(rowKind k, unsigned failures, std::string_view id, const rowRates& r,
                       std::vector<std::string>& problems) {
  switch (k) {
    case rowKind::merchant:
    case rowKind::stay: {
      const std::string_view label = rowLabel(k);
      const double rate = k == rowKind::merchant ? r.CommissionMax : r.Stay;
      if (failures & kFailsIdentity)
        problems.push_back(formatText("%s %s: 净额恒等式不成立", {label, id}));
      // The rate is shown in whole percents: 0.06 gives "6%", but 0.054 would give "5%".
      if (failures & kFailsLimit)
        problems.push_back(formatText("%s %s: 佣金超过 %s", {label, id, percentText(rate)}));
      if (failures & kFailsPenalty) problems.push_back(formatText("住宿行 %s: 违约金行越界", {id}));
      if (failures & kFailsRefund)
        problems.push_back(formatText("住宿行 %s: 取消/未入住资金越界", {id}));
      break;
    }
    case rowKind::rider:
      if (failures & kFailsOther) problems.push_back(formatText("骑手行 %s: 配送费被冲减", {id}));
      break;
    case rowKind::voucher:
      if (failures & kFailsOther)
        problems.push_back(formatText("团购行 %s: 服务费不是 %s", {id, percentText(r.Voucher)}));
      break;
  }
}

std::string notAnObjectText(rowKind k, long long position) {
  return formatText("%s #%d: 不是对象", {rowLabel(k), position});
}

std::vector<std::string> verifyRows(jsonValue payload) {
  std::vector<std::string> problems;
  // The order of kRateKeys must match the fields of rowRates: commission, voucher, stay.
  const rowRates rates{rateOf(payload, kRateKeys[0], kDefaultCommissionRateMax),
                       rateOf(payload, kRateKeys[1], kDefaultVoucherRate),
                       rateOf(payload, kRateKeys[2], kDefaultStayRate)};
  for (rowKind k : {rowKind::merchant, rowKind::rider, rowKind::voucher, rowKind::stay}) {
    jsonValue rows = payload.find(rowsKey(k));
    // A missing list, or one that is not an array, is passed over without a problem text.
    if (!rows.valid() || !rows.isArray()) continue;
    long long position = 0;
    for (jsonValue row : elements(rows)) {
      // Counted before the object check, so each element has its place: in [{}, 5] the 5 is
      // reported as #2.
      ++position;
      if (!row.isObject()) {
        problems.push_back(notAnObjectText(k, position));
        continue;
      }
      jsonValue id;
      const rowFacts f = factsOf(k, row, id);
      // A row's id is formatted only when the row has something to report.
      if (unsigned failures = rowFailures(k, f, rates))
        appendRowProblems(k, failures, formatId(id), rates, problems);
    }
  }
  return problems;
}

std::size_t rowCount(jsonValue payload, std::string_view key) {
  if (!payload.valid() || !payload.isObject()) return 0;
  jsonValue v = payload.find(key);
  // Counts elements of whatever type, including those verifyRows reports as not objects.
  return v.valid() && v.isArray() ? v.size() : 0;
}

double amountOf(jsonValue object, std::string_view key) {
  if (!object.valid() || !object.isObject()) return 0;
  jsonValue v = object.find(key);
  return v.valid() && v.isNumber() ? v.number() : 0;
}

}  // namespace witness

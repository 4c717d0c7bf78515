/*
 * Checks the rows of a payload and words the problems found. verifyRows takes the rates once,
 * walks the row arrays and hands each element to checkRow, which gathers the row's facts, gets a
 * set of failure bits from rowFailures and lets appendRowProblems turn them into problems. The
 * text functions render a problem in Chinese or English, and the name functions map kinds and
 * rules to names and back. Enum values index the tables, so enums and tables must keep the same
 * order.
 */
#include "witness/core/ledger/row_rules.h"

#include <array>

#include "witness/core/texts/format.h"

namespace witness {
namespace {

// The rate under key when it is a JSON number (0 and negatives included),
// else the default.
double rateOf(jsonValue payload, std::string_view key, double fallback) {
  jsonValue v = payload.find(key);
  // A rate given as a string falls back to the default; it is not parsed.
  return v.valid() && v.isNumber() ? v.number() : fallback;
}

// "%.0f%%" of 100 × rate.
std::string percentText(double rate) { return formatFixed0(100 * rate) + "%"; }

// The facts of an object row, found in one pass over its members.
rowFacts factsOf(rowKind k, jsonValue row, jsonValue& id) {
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
      // A value of another type is still noted, as an empty rowValue, so the member is passed on
      // and not skipped.
      noteRowMember(f, m, v.isNumber() ? numberValue(v.number()) : rowValue{});
    }
  }
  return f;
}

}  // namespace

std::string_view rowLabel(rowKind k) {
  static constexpr std::array<std::string_view, kRowKinds> kLabels = {"商家行", "骑手行", "团购行",
                                                                      "住宿行"};
  return kLabels[static_cast<std::size_t>(k)];
}

namespace {

constexpr std::string_view kKindNames[kRowKinds] = {"merchant", "rider", "voucher", "stay"};
constexpr std::string_view kEnglishLabels[kRowKinds] = {"merchant row", "rider row",
                                                        "voucher row", "stay row"};
// Has no fixed size, so rowRuleNamed takes its bound from the entries. A new rule needs its name
// at the position of its enum value.
constexpr std::string_view kRuleNames[] = {"identity", "limit", "penalty",   "refund",
                                           "clawback", "fee",   "not_object"};

}  // namespace

std::string_view rowKindName(rowKind k) { return kKindNames[static_cast<std::size_t>(k)]; }
std::string_view rowRuleName(rowRule r) { return kRuleNames[static_cast<std::size_t>(r)]; }

std::optional<rowKind> rowKindNamed(std::string_view name) {
  for (std::size_t i = 0; i < kRowKinds; ++i)
    if (kKindNames[i] == name) return static_cast<rowKind>(i);
  return std::nullopt;
}

std::optional<rowRule> rowRuleNamed(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kRuleNames); ++i)
    if (kRuleNames[i] == name) return static_cast<rowRule>(i);
  return std::nullopt;
}

// Rate is used only by limit and fee and is already text: a limit of 0.06 on merchant row 7 reads
// "商家行 7: 佣金超过 6%".
std::string rowProblemText(const rowProblem& p) {
  const std::string head = std::string(rowLabel(p.Kind)) + " " + p.Row + ": ";
  switch (p.Rule) {
    case rowRule::identity: return head + "净额恒等式不成立";
    case rowRule::limit: return head + "佣金超过 " + p.Rate;
    case rowRule::penalty: return head + "违约金行越界";
    case rowRule::refund: return head + "取消/未入住资金越界";
    case rowRule::clawback: return head + "配送费被冲减";
    case rowRule::fee: return head + "服务费不是 " + p.Rate;
    case rowRule::notObject: return head + "不是对象";
  }
  return head;
}

std::string rowProblemEnglish(const rowProblem& p) {
  const std::string head =
      std::string(kEnglishLabels[static_cast<std::size_t>(p.Kind)]) + " " + p.Row + ": ";
  switch (p.Rule) {
    case rowRule::identity: return head + "the net amount identity does not hold";
    case rowRule::limit: return head + "the commission exceeds " + p.Rate;
    case rowRule::penalty: return head + "the penalty row is out of bounds";
    case rowRule::refund: return head + "the cancellation/no-show funds are out of bounds";
    case rowRule::clawback: return head + "the delivery fee was clawed back";
    case rowRule::fee: return head + "the service fee is not " + p.Rate;
    case rowRule::notObject: return head + "not an object";
  }
  return head;
}

// failures is a set of bits, so one row can add several problems, in the order tested here.
// kFailsOther means clawback for a rider row and fee for a voucher row.
void appendRowProblems(rowKind k, unsigned failures, std::string_view id, const rowRates& r,
                       std::vector<rowProblem>& problems) {
  const std::string row(id);
  switch (k) {
    case rowKind::merchant:
    case rowKind::stay: {
      // Merchant and stay rows share these four rules and differ only in the rate that the limit
      // problem names.
      const double rate = k == rowKind::merchant ? r.CommissionMax : r.Stay;
      if (failures & kFailsIdentity) problems.push_back({k, rowRule::identity, row, {}});
      if (failures & kFailsLimit) problems.push_back({k, rowRule::limit, row, percentText(rate)});
      if (failures & kFailsPenalty) problems.push_back({k, rowRule::penalty, row, {}});
      if (failures & kFailsRefund) problems.push_back({k, rowRule::refund, row, {}});
      break;
    }
    case rowKind::rider:
      if (failures & kFailsOther) problems.push_back({k, rowRule::clawback, row, {}});
      break;
    case rowKind::voucher:
      if (failures & kFailsOther)
        problems.push_back({k, rowRule::fee, row, percentText(r.Voucher)});
      break;
  }
}

rowProblem notAnObject(rowKind k, long long position) {
  // Appended, not "#" + text: GCC 12 at -O3 warns of an overlap that cannot be.
  std::string row(1, '#');
  row += std::to_string(position);
  return {k, rowRule::notObject, std::move(row), {}};
}

// The keys are taken by index, so kRateKeys must keep the order commission, voucher, stay, which
// is also the order of the values in the result.
rowRates ratesOf(jsonValue payload) {
  return {rateOf(payload, kRateKeys[0], kDefaultCommissionRateMax),
          rateOf(payload, kRateKeys[1], kDefaultVoucherRate),
          rateOf(payload, kRateKeys[2], kDefaultStayRate)};
}

void checkRow(rowKind k, jsonValue row, long long position, const rowRates& rates,
              std::vector<rowProblem>& problems) {
  if (!row.isObject()) {
    // The position stands in for the id, which only an object can have: the third element gives
    // "#3".
    problems.push_back(notAnObject(k, position));
    return;
  }
  jsonValue id;
  const rowFacts f = factsOf(k, row, id);
  // A row's id is formatted only when the row has something to report.
  if (unsigned failures = rowFailures(k, f, rates))
    appendRowProblems(k, failures, formatId(id), rates, problems);
}

std::vector<rowProblem> verifyRows(jsonValue payload) {
  std::vector<rowProblem> problems;
  const rowRates rates = ratesOf(payload);
  for (rowKind k : {rowKind::merchant, rowKind::rider, rowKind::voucher, rowKind::stay}) {
    jsonValue rows = payload.find(rowsKey(k));
    // A missing member, or one that is not an array, adds no problem; the kind is passed over.
    if (!rows.valid() || !rows.isArray()) continue;
    long long position = 0;
    for (jsonValue row : elements(rows)) checkRow(k, row, ++position, rates, problems);
  }
  return problems;
}

std::size_t rowCount(jsonValue payload, std::string_view key) {
  if (!payload.valid() || !payload.isObject()) return 0;
  jsonValue v = payload.find(key);
  // Counts elements of any type, including those that checkRow would report as not an object.
  return v.valid() && v.isArray() ? v.size() : 0;
}

// A missing member and one that is not a number both give 0, so a caller cannot tell them from a
// real 0.
double amountOf(jsonValue object, std::string_view key) {
  if (!object.valid() || !object.isObject()) return 0;
  jsonValue v = object.find(key);
  return v.valid() && v.isNumber() ? v.number() : 0;
}

}  // namespace witness

// The row rules of a day's payload: the accounting identities and limits of
// merchant, rider, voucher and lodging-stay rows, each violation one problem
// text, and the readers of row counts and amounts that the node's lines use.
// Pure: no I/O, no clock.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/ledger/day_members.h"
#include "witness/core/json/json_value.h"

namespace witness {

// Rates used when the payload has no number under their key.
inline constexpr double kDefaultCommissionRateMax = 0.06;
inline constexpr double kDefaultVoucherRate = 0.03;
inline constexpr double kDefaultStayRate = 0.05;

// Which rule a row breaks.
enum class rowRule {
  identity,   // merchant, stay: the net amount is not the gross less the fee
  limit,      // merchant, stay: the commission exceeds its rate
  penalty,    // stay: a penalty row out of bounds
  refund,     // stay: a cancellation or no-show out of bounds
  clawback,   // rider: the delivery fee was clawed back
  fee,        // voucher: the service fee is not its rate of the gross
  notObject,  // any kind: a rows element that is not an object
};

// One row's problem as a record: the node's texts, in Chinese and English,
// are rendered from it, never read back from a text.
struct rowProblem {
  rowKind Kind = rowKind::merchant;
  rowRule Rule = rowRule::identity;
  std::string Row;   // the row's id as formatId prints it; "#N" for notObject
  std::string Rate;  // limit, fee: the rate as a percentage ("6%"); else empty
  bool operator==(const rowProblem&) const = default;
};

// "商家行 A: 净额恒等式不成立" and the other texts the node shows.
std::string rowProblemText(const rowProblem& p);
// "merchant row A: the net amount identity does not hold", ...
std::string rowProblemEnglish(const rowProblem& p);

// The names of kinds and rules in the node's files ("merchant", "rider",
// "voucher", "stay"; "identity", "limit", "penalty", "refund", "clawback",
// "fee", "not_object"), and back.
std::string_view rowKindName(rowKind k);
std::string_view rowRuleName(rowRule r);
std::optional<rowKind> rowKindNamed(std::string_view name);
std::optional<rowRule> rowRuleNamed(std::string_view name);

// The problems of one day's rows, in order: merchant, rider, voucher, then
// stay rows, each kind in array order. Empty when every row is clean. A rows
// element that is not an object is itself a problem ("商家行 #N: 不是对象", N
// counted from 1 within its kind).
// REQUIRES: payload.isObject().
std::vector<rowProblem> verifyRows(jsonValue payload);

// The rates a day's rows are checked with.
struct rowRates {
  double CommissionMax = kDefaultCommissionRateMax;
  double Voucher = kDefaultVoucherRate;
  double Stay = kDefaultStayRate;
};

// The rates under the payload's keys that hold numbers, the defaults for the
// others. REQUIRES: payload.isObject().
rowRates ratesOf(jsonValue payload);

// Appends the problems of one element of a day's rows of kind k, the
// element at `position` (counted from 1) of its array, as verifyRows finds
// them: verifyRows is this over every element of every kind.
void checkRow(rowKind k, jsonValue row, long long position, const rowRates& rates,
              std::vector<rowProblem>& problems);

// What the rules read of one row object, besides its id: the kind text when
// `kind` holds a string (Kind* say which), and the amounts by the reading
// rule (the number, or 0), amount1 to amount3 (kRowMemberKeys).
struct rowFacts {
  bool KindEarning = false, KindSettle = false, KindPenalty = false;
  std::array<double, 3> Amounts{};
};

// A row member's value as the rules read it: a string's text, a number, or
// another value. A checker of canonical bytes may give a string's text as
// it stands, escapes and all: no kind text holds a byte that canonical text
// escapes, so an escaped text compares as unequal to them as its decoded
// text does.
struct rowValue {
  bool IsText = false;
  bool IsNumber = false;
  std::string_view Text;
  double Number = 0;
};

inline rowValue textValue(std::string_view t) { return {true, false, t, 0}; }
inline rowValue numberValue(double x) { return {false, true, {}, x}; }

// Notes in f what the value v of member m of a row says: for its kind, which
// kind text a string holds; for an amount, a number's value. Any other value
// leaves f as it was, and f starts with every fact false and every amount 0
// (the reading rule's 0 for an amount that is not a number): each checker
// notes each member of a row once, since a row's names are unique (the
// reader keeps the last of repeated names; canonical text repeats none). The
// id and the members the rules do not read note nothing; each checker keeps
// the id in its own form. The one place that fills rowFacts: the rules over
// a document, the day check on canonical bytes and the row check all call it.
inline void noteRowMember(rowFacts& f, rowMember m, const rowValue& v) {
  // Byte by byte, inline: the row check asks it of every row with a kind,
  // and the kind texts differ in their first byte.
  auto is = [&v]<std::size_t N>(const char (&word)[N]) {
    if (v.Text.size() != N - 1) return false;
    for (std::size_t i = 0; i < N - 1; ++i)
      if (v.Text[i] != word[i]) return false;
    return true;
  };
  if (v.IsNumber) {
    if (isAmount(m)) f.Amounts[amountIndex(m)] = v.Number;
  } else if (v.IsText && m == rowMember::kind) {
    f.KindEarning = is("earning");
    f.KindSettle = is("settle");
    f.KindPenalty = is("penalty");
  }
}

// The label of the problem texts of kind k.
std::string_view rowLabel(rowKind k);

// The voucher rate × gross truncated toward zero to a signed 64-bit integer; a product that
// is not a number or whose magnitude is 2^63 or more gives the most negative
// 64-bit integer.
inline std::int64_t expectedVoucherFee(double rate, double gross) {
  const double product = rate * gross;
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(product) || std::fabs(product) >= kTwo63)
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(product);
}

// The failure bits of rowFailures.
inline constexpr unsigned kFailsIdentity = 1;  // merchant and settle: net identity
inline constexpr unsigned kFailsLimit = 2;     // merchant and settle: commission limit
inline constexpr unsigned kFailsOther = 4;     // the one test of rider and voucher rows
inline constexpr unsigned kFailsPenalty = 8;   // a penalty stay out of bounds
inline constexpr unsigned kFailsRefund = 16;   // another stay out of bounds

// Which of the row's tests fail: a bit per problem text, 0 for a clean row.
// Inline: the check of a day calls it for every row.
inline unsigned rowFailures(rowKind k, const rowFacts& f, const rowRates& r) {
  const auto& [a0, a1, a2] = f.Amounts;
  switch (k) {
    case rowKind::merchant: {
      const double food = a0, commission = a1, net = a2;
      return (net != food - commission ? kFailsIdentity : 0) |
             (std::fabs(commission) > std::fabs(food) * r.CommissionMax + 1 ? kFailsLimit : 0);
    }
    case rowKind::rider:
      // The amount is looked at only for an earning row.
      return !f.KindEarning || a0 < 0 ? kFailsOther : 0;
    case rowKind::voucher: {
      const double gross = a0, fee = a1, net = a2;
      const double expected = static_cast<double>(expectedVoucherFee(r.Voucher, gross));
      // One message at most: the identity is not evaluated once the fee failed.
      return fee != expected || net != gross - fee ? kFailsOther : 0;
    }
    case rowKind::stay: {
      const double gross = a0, fee = a1, net = a2;
      if (f.KindSettle)
        // No absolute values here: a negative fee never exceeds the limit.
        return (net != gross - fee ? kFailsIdentity : 0) |
               (fee > gross * r.Stay + 1 ? kFailsLimit : 0);
      if (f.KindPenalty) return fee != 0 || net >= 0 || net < -gross ? kFailsPenalty : 0;
      return fee != 0 || net < 0 || net > gross ? kFailsRefund : 0;
    }
  }
  return 0;
}


// Appends the problems of the failures, with the id as printed by formatId.
void appendRowProblems(rowKind k, unsigned failures, std::string_view id, const rowRates& r,
                       std::vector<rowProblem>& problems);

// The problem of a rows element that is not an object, position counted from 1.
rowProblem notAnObject(rowKind k, long long position);

// Element count of the array under key; 0 when the key is absent or does not
// hold an array (or payload is not an object).
std::size_t rowCount(jsonValue payload, std::string_view key);

// The number under key when it is a JSON number; 0 in every other case
// (absent, null, text, boolean, array, object, or object not an object).
double amountOf(jsonValue object, std::string_view key);

}  // namespace witness

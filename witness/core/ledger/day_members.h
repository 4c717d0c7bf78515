// The members of the platform's records that the node reads, in one table:
// their names on the wire, and the names the code gives them (the kinds of
// row and the members of a row). The binder of records, the row rules, the
// day check and the day check on canonical bytes all name members through
// this table. Pure: no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace witness {

// A day record and an anchor of the listing.
inline constexpr std::string_view kDayKey = "day";
inline constexpr std::string_view kPayloadKey = "payload";
inline constexpr std::string_view kPayloadHashKey = "payload_hash";
inline constexpr std::string_view kChainHashKey = "chain_hash";

// The four kinds of row, in the order their problems are reported, and the
// payload member that holds the rows of each.
enum class rowKind { merchant, rider, voucher, stay };
inline constexpr std::size_t kRowKinds = 4;
inline constexpr std::array<std::string_view, kRowKinds> kRowsKeys = {
    "merchant_rows", "rider_rows", "voucher_rows", "stay_rows"};

inline std::string_view rowsKey(rowKind k) { return kRowsKeys[static_cast<std::size_t>(k)]; }

// The payload's rates, in the order of rowRates: the merchant commission's
// limit, the voucher fee's rate and the stay commission's limit.
inline constexpr std::array<std::string_view, 3> kRateKeys = {"commission_rate_max",
                                                              "voucher_rate", "stay_rate"};

// The payload's totals, and its members in the order the node's line shows them.
inline constexpr std::string_view kTotalsKey = "totals";
inline constexpr std::array<std::string_view, 3> kTotalsKeys = {"merchant_net", "rider_amount",
                                                                "platform_commission"};

// The members of a row that the rules read: its id, its kind text, and up to
// three amounts (rowFacts::Amounts, in this order).
enum class rowMember : std::int8_t { none = -1, id, kind, amount1, amount2, amount3 };
inline constexpr std::size_t kRowMembers = 5;

inline constexpr bool isAmount(rowMember m) { return m >= rowMember::amount1; }

// Which of rowFacts::Amounts an amount member fills.
// REQUIRES: isAmount(m).
inline constexpr std::size_t amountIndex(rowMember m) {
  return static_cast<std::size_t>(m) - static_cast<std::size_t>(rowMember::amount1);
}

// The name of each member of a row of each kind, by rowMember; empty where the
// kind has no such member.
inline constexpr std::array<std::array<std::string_view, kRowMembers>, kRowKinds> kRowMemberKeys =
    {{
        {"o", "", "food", "commission", "net"},
        {"o", "kind", "amount", "", ""},
        {"p", "", "gross", "fee", "net"},
        {"s", "kind", "gross", "fee", "net"},
    }};

namespace dayMembersDetail {

// The member names of a row of each kind differ in their first byte: a table
// from kind and first byte to the one member it can be.
inline constexpr auto kRowMemberByFirstByte = [] {
  std::array<std::array<rowMember, 256>, kRowKinds> t{};
  for (auto& kind : t) kind.fill(rowMember::none);
  for (std::size_t k = 0; k < kRowKinds; ++k)
    for (std::size_t i = 0; i < kRowMembers; ++i)
      if (!kRowMemberKeys[k][i].empty())
        t[k][static_cast<unsigned char>(kRowMemberKeys[k][i][0])] = static_cast<rowMember>(i);
  return t;
}();

constexpr bool firstBytesDiffer() {
  for (std::size_t k = 0; k < kRowKinds; ++k)
    for (std::size_t i = 0; i < kRowMembers; ++i)
      for (std::size_t j = i + 1; j < kRowMembers; ++j)
        if (!kRowMemberKeys[k][i].empty() && !kRowMemberKeys[k][j].empty() &&
            kRowMemberKeys[k][i][0] == kRowMemberKeys[k][j][0])
          return false;
  return true;
}
static_assert(firstBytesDiffer(), "rowMemberOf tells a row's members by their first byte");

}  // namespace dayMembersDetail

// Which member of a row of kind k the member name `name` is; none for a name
// the rules do not read.
inline rowMember rowMemberOf(rowKind k, std::string_view name) {
  if (name.empty()) return rowMember::none;
  const auto kind = static_cast<std::size_t>(k);
  const rowMember m =
      dayMembersDetail::kRowMemberByFirstByte[kind][static_cast<unsigned char>(name[0])];
  if (m == rowMember::none) return m;
  const std::string_view want = kRowMemberKeys[kind][static_cast<std::size_t>(m)];
  if (want.size() != name.size()) return rowMember::none;
  for (std::size_t j = 1; j < want.size(); ++j)
    if (want[j] != name[j]) return rowMember::none;
  return m;
}

}  // namespace witness

/*
 * Compares two payloads and renders the differences as lines of text. comparePayloads collects row
 * changes and member changes; rowChangeLines and memberChangeLines turn them into Chinese or
 * English. Each field difference is made by compareField, which formats the values at once, while
 * labels are looked up only when a line is rendered. Rows are paired by id and occurrence, not by
 * position, so moving rows with distinct ids is no change.
 */
#include "witness/core/ledger/record_changes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <string_view>
#include <utility>

#include "witness/core/texts/format.h"
#include "witness/core/json/json_writer.h"

namespace witness {
namespace {

// Key names the payload's array, IdKey the member whose value pairs its rows; the other two open
// the row's line.
struct rowKind {
  std::string_view Key, IdKey, Chinese, English;
};
// This order is also the order in which changed rows are reported.
constexpr std::array<rowKind, 4> kRowKinds = {{
    {"merchant_rows", "o", "商家行", "merchant row"},
    {"rider_rows", "o", "骑手行", "rider row"},
    {"voucher_rows", "p", "团购行", "voucher row"},
    {"stay_rows", "s", "住宿行", "stay row"},
}};

// Where is the row array's key, or empty for the payload's own members. Totals sit under the empty
// Where with a "totals." prefix, the form comparePayloads gives their keys.
struct label {
  std::string_view Where, Key, Chinese, English;
};
// Names of the fields the node knows; any other shows its member name.
constexpr std::array<label, 27> kLabels = {{
    {"merchant_rows", "name", "商家", "name"},
    {"merchant_rows", "orders", "订单数", "orders"},
    {"merchant_rows", "food", "餐费", "food"},
    {"merchant_rows", "commission", "佣金", "commission"},
    {"merchant_rows", "net", "净额", "net"},
    {"rider_rows", "rider", "骑手", "rider"},
    {"rider_rows", "kind", "类型", "kind"},
    {"rider_rows", "trips", "单数", "trips"},
    {"rider_rows", "amount", "配送费", "pay"},
    {"voucher_rows", "title", "套餐", "title"},
    {"voucher_rows", "gross", "售价", "gross"},
    {"voucher_rows", "fee", "服务费", "fee"},
    {"voucher_rows", "net", "净额", "net"},
    {"stay_rows", "hotel", "酒店", "hotel"},
    {"stay_rows", "nights", "晚数", "nights"},
    {"stay_rows", "kind", "类型", "kind"},
    {"stay_rows", "gross", "房费", "gross"},
    {"stay_rows", "fee", "佣金", "fee"},
    {"stay_rows", "net", "净额", "net"},
    {"", "commission_rate_max", "佣金率上限", "commission rate limit"},
    {"", "voucher_rate", "团购服务费率", "voucher fee rate"},
    {"", "stay_rate", "住宿佣金率上限", "stay commission rate limit"},
    {"", "totals.merchant_net", "商家净得合计", "merchants' net total"},
    {"", "totals.rider_amount", "骑手所得合计", "riders' pay total"},
    {"", "totals.platform_commission", "平台佣金合计", "platform commission total"},
    {"", "day", "日期", "day"},
    {"", "notes", "备注", "notes"},
}};

// Compared on their own so that their changes come in this order; comparePayloads must then leave
// them out of its last pass.
constexpr std::array<std::string_view, 3> kRates = {"commission_rate_max", "voucher_rate",
                                                    "stay_rate"};

// Decides which numbers are shown as money. Counts such as orders, trips and nights, and the
// rates, must stay out, or they would be divided by 100 and given a yuan sign.
bool isAmount(std::string_view where, std::string_view key) {
  // While totals are compared their keys have no prefix yet; the next test covers the prefixed
  // form.
  if (where == "totals") return true;
  if (where.empty()) return key.starts_with("totals.");
  for (std::string_view k : {"food", "commission", "net", "amount", "gross", "fee"})
    if (key == k) return true;
  return false;
}

// An unknown field returns the caller's own key, so that text must outlive the result.
std::string_view labelOf(std::string_view where, std::string_view key, language lang) {
  for (const label& l : kLabels)
    if (l.Where == where && l.Key == key) return lang == language::chinese ? l.Chinese : l.English;
  return key;
}

// An amount in fen as yuan with two decimals: "¥45.00", "-¥0.50".
std::string yuan(double fen) {
  std::string sign = fen < 0 ? "-" : "";
  double a = std::fabs(fen);
  // Whole amounts below 2^53 are exact in a double and are split with integer arithmetic. 4500
  // gives 45 and ".00"; -50 gives the sign, 0 and ".50".
  if (a == std::floor(a) && a < 9007199254740992.0) {
    auto n = static_cast<long long>(a);
    const char cents[] = {'.', static_cast<char>('0' + n % 100 / 10),
                          static_cast<char>('0' + n % 10), '\0'};
    return sign + "¥" + std::to_string(n / 100) + cents;
  }
  // Fractional or huge amounts are rounded to two decimals. Fixed notation can run to over 300
  // digits, hence the buffer's size.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, a / 100, std::chars_format::fixed, 2);
  if (ec != std::errc()) return formatId(jsonValue{});
  return sign + "¥" + std::string(buf, end);
}

// The same number reads differently by field: 4500 is "¥45.00" as a merchant's net but goes
// through formatId as orders.
std::string shown(std::string_view where, std::string_view key, jsonValue v) {
  if (v.isNumber() && isAmount(where, key)) return yuan(v.number());
  if (v.isArray() || v.isObject()) return canonical(v);
  return formatId(v);
}

// Appends the change of one field when its canonical texts differ; a missing
// side is an invalid handle.
void compareField(std::vector<fieldChange>& out, std::string_view where, std::string key,
                  jsonValue a, jsonValue b) {
  if (a.valid() && b.valid() && canonical(a) == canonical(b)) return;
  // Lets callers pass two failed lookups, as happens for a rate neither payload has.
  if (!a.valid() && !b.valid()) return;
  fieldChange f;
  f.Key = std::move(key);
  // The flags tell an absent member from one whose value is null or empty text.
  f.OldMissing = !a.valid();
  f.NewMissing = !b.valid();
  // Uses f.Key, since key has been moved from.
  if (a.valid()) f.Old = shown(where, f.Key, a);
  if (b.valid()) f.New = shown(where, f.Key, b);
  out.push_back(std::move(f));
}

// Every member of two objects: those of b in its order, then those only in a.
void compareObjects(std::vector<fieldChange>& out, std::string_view where, jsonValue a, jsonValue b,
                    std::string_view skip = {}) {
  for (jsonMember m : members(b)) {
    if (!skip.empty() && m.key == skip) continue;
    compareField(out, where, std::string(m.key), a.find(m.key), m.value);
  }
  for (jsonMember m : members(a)) {
    if (!skip.empty() && m.key == skip) continue;
    // Members present on both sides were handled by the first loop, so only those b lacks are
    // left.
    if (!b.find(m.key).valid()) compareField(out, where, std::string(m.key), m.value, jsonValue{});
  }
}

// Occurrence counts rows with the same id from 0, which makes the pair of id and occurrence unique
// within one array.
struct keyedRow {
  std::string Id;
  std::size_t Occurrence = 0;
  jsonValue Row;
};

std::vector<keyedRow> keyedRows(jsonValue payload, const rowKind& k) {
  std::vector<keyedRow> rows;
  jsonValue arr = payload.find(k.Key);
  if (!arr.valid() || !arr.isArray()) return rows;
  std::map<std::string, std::size_t> seen;
  std::size_t position = 0;
  for (jsonValue row : elements(arr)) {
    ++position;
    // A row that isn't an object has no id member and is named by its place counted from 1, such
    // as "#3".
    std::string id = "#";
    if (row.isObject()) {
      id = formatId(row.find(k.IdKey));
    } else {
      id += std::to_string(position);
    }
    // Ids A, B, A become (A, 0), (B, 0), (A, 1).
    rows.push_back({id, seen[id]++, row});
  }
  return rows;
}

// Pairs the rows of one kind. New rows are walked first and take their partners out of oldByKey,
// so what stays there was removed. With old rows A, A and a single new A, the second old A is
// reported as removed.
void compareRows(payloadChanges& c, jsonValue before, jsonValue after, const rowKind& k) {
  std::vector<keyedRow> olds = keyedRows(before, k), news = keyedRows(after, k);
  std::map<std::pair<std::string, std::size_t>, jsonValue> oldByKey;
  for (const keyedRow& r : olds) oldByKey[{r.Id, r.Occurrence}] = r.Row;
  auto rowFields = [&](jsonValue a, jsonValue b) {
    std::vector<fieldChange> f;
    if (a.isObject() && b.isObject()) {
      compareObjects(f, k.Key, a, b);
    } else {
      // If either side isn't an object the rows are compared whole, under an empty key, which is
      // rendered without a label.
      compareField(f, k.Key, "", a, b);
    }
    return f;
  };
  for (const keyedRow& r : news) {
    auto it = oldByKey.find({r.Id, r.Occurrence});
    rowChange ch{std::string(k.Key), r.Id, rowChangeKind::changed, {}};
    if (it == oldByKey.end()) {
      ch.Kind = rowChangeKind::added;
      if (r.Row.isObject()) {
        // The empty braces are an invalid handle, the missing side, so each member is recorded as
        // new. The id is left out because the row's line already shows it.
        for (jsonMember m : members(r.Row))
          if (m.key != k.IdKey) compareField(ch.Fields, k.Key, std::string(m.key), {}, m.value);
      } else {
        compareField(ch.Fields, k.Key, "", {}, r.Row);
      }
    } else {
      ch.Fields = rowFields(it->second, r.Row);
      // Must come before the check for no differences, or an unchanged row would be reported as
      // removed below.
      oldByKey.erase(it);
      if (ch.Fields.empty()) continue;
    }
    c.Rows.push_back(std::move(ch));
  }
  // Walks the old rows instead of the map, so removals keep the array's order rather than the
  // sorted order of ids.
  for (const keyedRow& r : olds) {
    if (!oldByKey.contains({r.Id, r.Occurrence})) continue;
    rowChange ch{std::string(k.Key), r.Id, rowChangeKind::removed, {}};
    if (r.Row.isObject()) {
      for (jsonMember m : members(r.Row))
        if (m.key != k.IdKey) compareField(ch.Fields, k.Key, std::string(m.key), m.value, {});
    } else {
      compareField(ch.Fields, k.Key, "", r.Row, {});
    }
    c.Rows.push_back(std::move(ch));
  }
}

bool isRowKey(std::string_view key) {
  return std::any_of(kRowKinds.begin(), kRowKinds.end(),
                     [&](const rowKind& k) { return k.Key == key; });
}

bool isRate(std::string_view key) {
  return std::find(kRates.begin(), kRates.end(), key) != kRates.end();
}

// Renders as "net ¥45.00 → ¥44.00", with a placeholder for a missing side.
std::string fieldText(std::string_view where, const fieldChange& f, language lang) {
  std::string_view none = lang == language::chinese ? "(无)" : "(none)";
  std::string s;
  if (!f.Key.empty()) {
    s += labelOf(where, f.Key, lang);
    s += ' ';
  }
  s += f.OldMissing ? std::string(none) : f.Old;
  s += " → ";
  s += f.NewMissing ? std::string(none) : f.New;
  return s;
}

// A field of an added or removed row: its label and its one value.
std::string valueText(std::string_view where, const fieldChange& f, language lang) {
  std::string s;
  if (!f.Key.empty()) {
    s += labelOf(where, f.Key, lang);
    s += ' ';
  }
  // Rows added or removed have one side only, so the flag picks the side that exists.
  s += f.OldMissing ? f.New : f.Old;
  return s;
}

}  // namespace

// Members come out in a fixed order: row arrays that aren't arrays, rates, totals, then the rest.
payloadChanges comparePayloads(jsonValue before, jsonValue after) {
  payloadChanges c;
  for (const rowKind& k : kRowKinds) {
    compareRows(c, before, after, k);
    // A member that is not an array holds no rows but may still have changed.
    jsonValue a = before.find(k.Key), b = after.find(k.Key);
    if ((a.valid() && !a.isArray()) || (b.valid() && !b.isArray()))
      compareField(c.Members, "", std::string(k.Key), a, b);
  }
  for (std::string_view r : kRates)
    compareField(c.Members, "", std::string(r), before.find(r), after.find(r));
  jsonValue ta = before.find("totals"), tb = after.find("totals");
  // A missing totals counts as an object, so totals that appear or disappear are listed member by
  // member.
  bool objects = (!ta.valid() || ta.isObject()) && (!tb.valid() || tb.isObject());
  if (objects && (ta.valid() || tb.valid())) {
    std::vector<fieldChange> t;
    if (ta.valid() && tb.valid()) {
      compareObjects(t, "totals", ta, tb);
    } else {
      for (jsonMember m : members(ta.valid() ? ta : tb))
        compareField(t, "totals", std::string(m.key), ta.valid() ? m.value : jsonValue{},
                     tb.valid() ? m.value : jsonValue{});
    }
    for (fieldChange& f : t) {
      // The prefix is what labelOf needs to find the label under the empty Where.
      f.Key = "totals." + f.Key;
      c.Members.push_back(std::move(f));
    }
  } else {
    compareField(c.Members, "", "totals", ta, tb);
  }
  std::vector<fieldChange> rest;
  // Compares the whole payload again; the loop below drops what was already reported.
  compareObjects(rest, "", before, after);
  for (fieldChange& f : rest)
    if (!isRowKey(f.Key) && !isRate(f.Key) && f.Key != "totals") c.Members.push_back(std::move(f));
  return c;
}

// With full set, added and removed rows also list their values; changed rows list their fields
// either way.
std::vector<std::string> rowChangeLines(const payloadChanges& c, language lang, bool full) {
  const bool zh = lang == language::chinese;
  std::vector<std::string> lines;
  for (const rowChange& r : c.Rows) {
    const rowKind* k = &kRowKinds[0];
    for (const rowKind& x : kRowKinds)
      if (x.Key == r.ArrayKey) k = &x;
    std::string s(zh ? k->Chinese : k->English);
    s += ' ';
    s += r.Id;
    s += ": ";
    std::string_view sep = zh ? ";" : "; ";
    if (r.Kind == rowChangeKind::changed) {
      for (std::size_t i = 0; i < r.Fields.size(); ++i) {
        if (i > 0) s += sep;
        s += fieldText(r.ArrayKey, r.Fields[i], lang);
      }
    } else {
      s += r.Kind == rowChangeKind::added ? (zh ? "新增" : "added") : (zh ? "删除" : "removed");
      // A row holding nothing but its id has no fields, and gets no empty parentheses.
      if (full && !r.Fields.empty()) {
        s += zh ? "(" : " (";
        for (std::size_t i = 0; i < r.Fields.size(); ++i) {
          if (i > 0) s += sep;
          s += valueText(r.ArrayKey, r.Fields[i], lang);
        }
        s += zh ? ")" : ")";
      }
    }
    lines.push_back(std::move(s));
  }
  return lines;
}

// The empty Where selects the labels of the payload's own members.
std::vector<std::string> memberChangeLines(const payloadChanges& c, language lang) {
  std::vector<std::string> lines;
  for (const fieldChange& f : c.Members) lines.push_back(fieldText("", f, lang));
  return lines;
}

}  // namespace witness

// What changed between two payloads of one day, row by row: rows are matched
// by their id (merchant and rider rows by "o", voucher rows by "p", stay rows
// by "s"; the n-th row of an id with the n-th of the same id), so a row that
// moved is not a change. Values are compared by their canonical text, so key
// order is never a change. Besides the rows, the rates, the totals and every
// other member of the payload are compared.
// Pure: no I/O, no clock.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "witness/core/json/json_value.h"

namespace witness {

enum class language { chinese, english };

// One field that changed: its member name and both values as the node shows
// them (amounts as "¥45.00", other values by their id text). Missing marks a
// side that has no such member.
struct fieldChange {
  std::string Key;
  std::string Old, New;
  bool OldMissing = false, NewMissing = false;
};

enum class rowChangeKind { added, removed, changed };

struct rowChange {
  std::string ArrayKey;  // "merchant_rows", "rider_rows", "voucher_rows" or "stay_rows"
  std::string Id;        // the row's id text, or "#N" for an element that is not an object
  rowChangeKind Kind = rowChangeKind::changed;
  std::vector<fieldChange> Fields;  // every field: added rows from missing, removed ones to missing
};

struct payloadChanges {
  std::vector<rowChange> Rows;       // merchant, rider, voucher, then stay rows, in the new order
  std::vector<fieldChange> Members;  // rates, then totals ("totals.<key>"), then every other member
  bool empty() const { return Rows.empty() && Members.empty(); }
};

// The changes from before to after. REQUIRES: both are objects.
payloadChanges comparePayloads(jsonValue before, jsonValue after);

// One line per row change, without indentation: "骑手行 R-000123: 配送费 ¥45.00 →
// ¥44.00" (several fields joined by ";"), "骑手行 R-000123: 新增" or ": 删除"
// (in English "rider row R-000123: pay ¥45.00 → ¥44.00", "added", "removed").
// With full, added and removed rows list their fields too.
std::vector<std::string> rowChangeLines(const payloadChanges& c, language lang, bool full);

// One line per changed member: "佣金率上限 0.06 → 0.07", "骑手所得合计 ¥100.00 → ¥99.00".
std::vector<std::string> memberChangeLines(const payloadChanges& c, language lang);

}  // namespace witness

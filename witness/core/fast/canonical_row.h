// The row check: one plain row of a day's rows checked in a single pass over
// its bytes, with no frame. The pieces of canonical text the day check spends
// most of its time on (member names met before, plain texts, plain numbers)
// are read sixteen bytes at a time (canonical_values.h); any row that is not
// plain is left to the general steps of the day check (canonical_check.h).
// Pure: no I/O, no clock. Internal to witness/core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "witness/core/fast/canonical_values.h"
#include "witness/core/ledger/row_rules.h"

namespace witness {

// What a row said, as the rules read it.
struct canonicalRow {
  rowFacts facts;
  const char* id = nullptr;  // the id's value text, when the row has one
  const char* idEnd = nullptr;
};

// Member names met in rows, each as the bytes it stands in (its quotation
// marks and colon with it), so that a name met before is told by one
// comparison of sixteen bytes, and the row shape of each kind
// (canonical_row.cpp says why a row on it needs no comparison of its names).
// What a name's bytes say never changes, so the names may be kept from one
// day to the next.
struct rowNames {
  static constexpr std::size_t kSlots = 64;
  struct slot {
    char text[16];            // '"', the name, '"', ':'
    std::uint8_t size = 0;    // bytes of text in use; 0 for an empty slot
    std::uint16_t lanes = 0;  // a bit for each byte of text in use
    rowMember member = rowMember::none;  // which member of a row the name is
    nameKey key;
  };
  slot slots[kRowKinds][kSlots];
  // The row shape of each kind: the slots of the names of the last row of
  // the kind that was taken, in its order. Emptied whenever a slot of its
  // kind is written.
  static constexpr std::size_t kShape = 8;
  struct shape {
    std::uint8_t slot[kShape] = {};
    std::uint8_t size = 0;
  };
  shape shapes[kRowKinds];
};

// The row object that starts at p ('{') and lies whole in [p, end), when it
// is a plain row: its own canonical text, with member names of plain ASCII
// in ascending order, each value a canonical text, a plain number, a literal,
// or an array or object of such (canonical_values.h). Returns the byte after
// its closing brace, and what it said in out; nothing when the row is
// anything else or is not all there yet (the general steps then decide it).
// Never reads at or past end.
const char* scanCanonicalRow(const char* p, const char* end, rowKind kind, rowNames& names,
                             canonicalRow& out);

// A run of plain rows: the row at p, and each right behind a comma after the
// one before, while scanCanonicalRow takes them and they pass the rules. It stops after the first row that fails them, with what
// that row said in out, so that its problems can be told.
struct rowRun {
  std::size_t taken = 0;      // rows taken
  const char* end = nullptr;  // the byte after the last row taken
  unsigned failures = 0;      // rowFailures of the last row taken
};
rowRun scanCanonicalRows(const char* p, const char* end, rowKind kind, const rowRates& rates,
                         rowNames& names, canonicalRow& out);

}  // namespace witness

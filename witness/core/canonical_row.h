// The check of one row of a day's rows in the usual canonical form, in a
// single pass over its bytes with no frame: the pieces of canonical text the
// check of a day record spends most of its time on (member names met before,
// plain texts, whole numbers, short decimals) are read sixteen bytes at a
// time. Anything less usual is left to the general steps of the scan.
// Pure: no I/O, no clock. Internal to witness/core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "witness/core/row_rules.h"

namespace witness {

// What a row said, as the rules read it.
struct canonicalRow {
  rowFacts facts;
  const char* id = nullptr;  // the id's value text, when the row has one
  const char* idEnd = nullptr;
};

// A member name as two big-endian numbers of its first sixteen bytes,
// zero-padded: comparing them orders names as comparing their bytes does (a
// name holds no zero byte), a shorter name before its extensions, as far as
// the first sixteen bytes go.
struct nameKey {
  std::uint64_t first = 0, second = 0;
  bool operator==(const nameKey&) const = default;
  bool operator<(const nameKey& o) const {
    return first != o.first ? first < o.first : second < o.second;
  }
};

// Member names met in rows, each as the bytes it stands in (its quotation
// marks and colon with it), so that a name met before is told by one
// comparison of sixteen bytes. What a name's bytes say never changes, so
// the names may be kept from one day to the next.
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
  // The slots of the names of the last row of each kind that was taken, in
  // its order: rows of a kind mostly have the same names, so a row whose
  // names are those, in that order, ascends without being compared. Emptied
  // whenever a slot of its kind is written.
  static constexpr std::size_t kShape = 8;
  struct shape {
    std::uint8_t slot[kShape] = {};
    std::uint8_t size = 0;
  };
  shape shapes[kRowKinds];
};

// The row object that starts at p ('{') and lies whole in [p, end), when it
// is its own canonical text in the usual form: member names of plain ASCII in
// ascending order, each value a text whose escapes are the canonical ones, a
// number in its canonical form, a literal, or an array or object of such.
// Returns the byte after its closing brace, and what it said in out; nothing
// when the row is anything else or is not all there yet (the general steps
// then decide it). Never reads at or past end.
const char* scanCanonicalRow(const char* p, const char* end, rowKind kind, rowNames& names,
                             canonicalRow& out);

// A run of rows in the usual form: the row at p, and each right behind a
// comma after the one before, while scanCanonicalRow takes them and they
// pass the rules. It stops after the first row that fails them, with what
// that row said in out, so that its problems can be told.
struct rowRun {
  std::size_t taken = 0;      // rows taken
  const char* end = nullptr;  // the byte after the last row taken
  unsigned failures = 0;      // rowFailures of the last row taken
};
rowRun scanCanonicalRows(const char* p, const char* end, rowKind kind, const rowRates& rates,
                         rowNames& names, canonicalRow& out);

}  // namespace witness

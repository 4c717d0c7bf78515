// The row check (canonical_row.h), and the readers of texts, numbers and
// values it calls for every member of a row (canonical_values.h says why they
// are here).
//
// Why a row on its kind's shape is taken without comparing its names: the
// row check must take only rows whose names ascend, as canonical text has
// them, but comparing every pair of names costs more than reading them. A
// shape lists slots whose names strictly ascend in its order, and this stays
// true for as long as the shape stands:
//  - a shape is written only by rowByNames, from a row whose every name it
//    found already in a slot, and whose names it compared and found
//    ascending;
//  - a slot's name changes only when rowByNames writes the slot, and that
//    empties the shape of its kind;
//  - a name matches a slot only when its bytes, quotation marks and colon
//    included, are the slot's (sameName), so it is the slot's name and no
//    longer name that begins with it.
// A row whose names match the shape's slots one by one, in order, therefore
// has ascending names (a row with fewer names has a prefix of them); any
// other row goes to rowByNames. What a name's bytes say (its member and its
// key) never changes, so slots and shapes may be kept from day to day.

#include "witness/core/fast/canonical_row.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "witness/core/fast/canonical_values.h"
#include "witness/core/json/json_bytes.h"
#include "witness/core/fast/simd16.h"

namespace witness {

// --- Texts, values and numbers (canonical_values.h) -----------------------

namespace {

// The closing quotation mark of the text whose content starts at p, looked
// at byte by byte (see canonicalTextEnd).
const char* textEndSlowly(const char* p, const char* end) {
  for (;;) {
    p = scanAttention(p, end);
    if (p == end) return nullptr;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') return p;
    if (c == '\\') {
      const int n = canonicalEscapeLength(p, end);
      if (n <= 0) return nullptr;
      p += n;
      continue;
    }
    if (c < 0x80) return nullptr;  // a control character
    const int n = rawCharacterLength(p, end);
    if (n == 0) return nullptr;
    p += n;
  }
}

// canonicalTextEnd from a character beyond ASCII, or a control character, at
// p on: the common two- and three-byte characters are told by masks, any
// other character beyond ASCII byte by byte.
[[gnu::noinline]] const char* textEndMixed(const char* p, const char* end) {
  using namespace simd;
  // Continuation bytes, 0x80 to 0xBF, are the signed bytes below -64 (0xC0).
  const bytes16 quote = splat16('"'), solidus = splat16('\\'), control = splat16(0x1F),
                contTop = splat16(-64);
  for (;;) {
    if (end - p < 16) return textEndSlowly(p, end);
    const bytes16 b = load16(p);
    const unsigned special = lanes((equal(b, quote) | equal(b, solidus)) |
                                   equal(maxUnsigned(b, control), control));
    const unsigned stop = special != 0 ? static_cast<unsigned>(std::countr_zero(special)) : 16;
    unsigned n = stop;  // bytes taken before the stop
    if (const unsigned high = lanes(b); (high & ((1u << stop) - 1)) != 0) {
      // Leads that any continuation bytes complete: 0xC2 to 0xDF (0xC2 and
      // 0x1D more), and 0xE1 to 0xEF (0xE1 and 0x0E more) but 0xED (whose
      // second byte is bounded); 0xE2 80 A8 and A9, U+2028 and U+2029, are
      // told apart below (isLineSeparator, by lanes).
      const unsigned two = lanesInRange(b, 0xC2, 0x1D);
      const unsigned three = lanesInRange(b, 0xE1, 0x0E) & ~lanesEqual(b, '\xED');
      const unsigned conts = lanes(greaterSigned(contTop, b));
      // A character the sixteen bytes cut is taken with the next sixteen.
      if (stop == 16) n = (two | three) & 0x8000 ? 15 : three & 0x4000 ? 14 : 16;
      const unsigned span = (1u << n) - 1;
      const unsigned l2 = two & span, l3 = three & span, c = conts & span;
      // Every byte beyond ASCII is a lead or a continuation, and the
      // continuations are exactly the one after each lead and the two after
      // each three-byte lead.
      if ((high & span) != (l2 | l3 | c) || ((l2 << 1) | (l3 << 1) | (l3 << 2)) != c)
        return textEndSlowly(p, end);
      if (const unsigned e2 = l3 & lanesEqual(b, '\xE2');
          e2 != 0 && (e2 & (lanesEqual(b, '\x80') >> 1) & (lanesInRange(b, 0xA8, 1) >> 2)) != 0)
        return textEndSlowly(p, end);
    }
    p += n;
    if (n == 16 || stop == 16) continue;
    if (*p == '"') return p;
    if (*p != '\\') return nullptr;  // a control character
    const int e = canonicalEscapeLength(p, end);
    if (e <= 0) return nullptr;
    p += e;
  }
}

}  // namespace

// Sixteen bytes at a time: plain ASCII is passed over until a quotation mark,
// a reverse solidus, or any other byte (textEndMixed takes it from there).
const char* canonicalTextEnd(const char* p, const char* end) {
  for (;;) {
    if (end - p < 16) return textEndSlowly(p, end);
    // Control characters and every byte beyond ASCII are below the space as
    // signed bytes (attentionBytes).
    const unsigned attention = attentionMask(p);
    if (attention == 0) {
      p += 16;
      continue;
    }
    p += std::countr_zero(attention);
    if (*p == '"') return p;
    if (*p != '\\') return textEndMixed(p, end);
    const int e = canonicalEscapeLength(p, end);
    if (e <= 0) return nullptr;
    p += e;
  }
}

const char* canonicalValueEnd(const char* v, const char* end, int depth) {
  double x = 0;
  switch (*v) {
    case '"':
      if (const char* e = canonicalTextEnd(v + 1, end)) return e + 1;
      return nullptr;
    case '{':
    case '[':
      return canonicalValuesDetail::canonicalContainerEnd(v, end, depth);
    case 't':
      return end - v >= 4 && std::memcmp(v, "true", 4) == 0 ? v + 4 : nullptr;
    case 'f':
      return end - v >= 5 && std::memcmp(v, "false", 5) == 0 ? v + 5 : nullptr;
    case 'n':
      return end - v >= 4 && std::memcmp(v, "null", 4) == 0 ? v + 4 : nullptr;
    default:
      if (*v == '-' || isJSONDigit(*v)) return canonicalNumberEnd(v, end, false, x);
      return nullptr;
  }
}

namespace canonicalValuesDetail {

const char* numberEndSlowly(const char* v, const char* end, double& x) {
  const char* e = v;
  while (e < end && (isJSONDigit(*e) || *e == '-' || *e == '.')) ++e;
  return e < end && plainNumber(v, e, x) ? e : nullptr;
}

const char* numberEndLong(const char* v, const char* end, bool want, double& x) {
  if (end - v < 17) return numberEndSlowly(v, end, x);
  const unsigned digits = simd::lanesInRange(simd::load16(v), '0', 9);
  const unsigned negative = *v == '-' ? 1 : 0;
  const unsigned run = static_cast<unsigned>(std::countr_zero(~(digits >> negative)));
  if (run == 0 || run > kPlainDigits) return nullptr;
  const char* after = v + negative + run;
  if (*after == '.') return numberEndSlowly(v, end, x);
  if (v[negative] == '0' && run > 1) return nullptr;
  if (want) {
    const char* d = v + negative;
    std::uint64_t value = 0;
    if (run <= 8) {
      value = digitsValueInWord(digitsOnTop(loadWord8(d), run));
    } else {
      // The first eight digits, times ten to the number of the rest, and the rest.
      static constexpr std::uint64_t kScale[] = {1,     10,     100,     1000,
                                                 10000, 100000, 1000000, 10000000};
      value = digitsValueInWord(loadWord8(d)) * kScale[run - 8] +
              digitsValueInWord(digitsOnTop(loadWord8(d + 8), run - 8));
    }
    x = static_cast<double>(static_cast<std::int64_t>(value));
    if (negative) x = -x;
  }
  return after;
}

}  // namespace canonicalValuesDetail

// --- Rows -------------------------------------------------------------------

namespace {

// Where a name is kept in rowNames: by its first two bytes.
std::size_t slotOf(const char* p) {
  return (static_cast<unsigned char>(p[1]) * 5u + static_cast<unsigned char>(p[2])) &
         (rowNames::kSlots - 1);
}

// True when the sixteen bytes at a name's opening quotation mark start
// with the name the slot holds.
inline bool sameName(simd::bytes16 at, const rowNames::slot& slot) {
  const unsigned whole = slot.lanes;
  return whole != 0 && (simd::lanes(simd::equal(at, simd::load16(slot.text))) & whole) == whole;
}

// The value of a row's member at v, the row's member m (or none): where it
// ends, with what it says for the rules noted in out.
[[gnu::always_inline]] inline const char* memberValue(const char* v, const char* end, rowMember m,
                                                      canonicalRow& out) {
  if (v >= end) return nullptr;
  const char* t = nullptr;
  const char c = *v;
  if (c == '"') {
    const char* shut = canonicalTextEnd(v + 1, end);
    if (shut == nullptr) return nullptr;
    t = shut + 1;
    const auto size = static_cast<std::size_t>(shut - v - 1);
    noteRowMember(out.facts, m, textValue(std::string_view(v + 1, size)));
  } else if (c == '-' || isJSONDigit(c)) {
    double x = 0;
    t = canonicalNumberEnd(v, end, isAmount(m), x);
    noteRowMember(out.facts, m, numberValue(x));
  } else {
    t = canonicalValueEnd(v, end);
  }
  if (t == nullptr || t >= end) return nullptr;
  if (m == rowMember::id) {
    out.id = v;
    out.idEnd = t;
  }
  return t;
}

// The row whose first member's name opens at q, when its names are the
// first ones of the shape of its kind, in that order (so they ascend: see the
// top of this file). Most rows of a day are taken here: its loop starts a cache line of its own, so
// that its speed does not hang on where the code before it happens to end.
[[gnu::noinline, gnu::aligned(64)]] const char* rowOnShape(const char* q, const char* end,
                                                           rowKind kind, const rowNames& names,
                                                           canonicalRow& out) {
  const auto k = static_cast<std::size_t>(kind);
  const rowNames::slot* slots = names.slots[k];
  // Kept apart from names, which what the row says is written beside.
  static_assert(sizeof(std::uint64_t) == rowNames::kShape);
  std::uint64_t order = loadWord8(names.shapes[k].slot);
  for (std::size_t n = names.shapes[k].size; n > 0; --n, order >>= 8) {
    const rowNames::slot& slot = slots[order & 0xFF];
    if (end - q < 16 || !sameName(simd::load16(q), slot)) return nullptr;
    const char* t = memberValue(q + slot.size, end, slot.member, out);
    if (t == nullptr) return nullptr;
    if (*t == '}') return t + 1;
    if (*t != ',') return nullptr;
    q = t + 1;
  }
  return nullptr;
}

// The row whose first member's name opens at q, its names looked up in
// the slots, or read and kept there, and compared. Its names become the
// shape of its kind when they were all in the slots already.
[[gnu::noinline]] const char* rowByNames(const char* q, const char* end, rowKind kind,
                                         rowNames& names, canonicalRow& out) {
  const auto k = static_cast<std::size_t>(kind);
  auto& slots = names.slots[k];
  rowNames::shape& shape = names.shapes[k];
  std::uint8_t seen[rowNames::kShape];
  bool keep = true;  // every name so far was in a slot no other name took since
  nameKey prev, key;
  std::string_view prevName, name;
  for (std::size_t i = 0;; ++i) {
    if (end - q < 16 || *q != '"') return nullptr;
    const std::size_t where = slotOf(q);
    rowNames::slot& slot = slots[where];
    rowMember member = rowMember::none;
    const char* v = nullptr;
    if (sameName(simd::load16(q), slot)) {
      key = slot.key;
      member = slot.member;
      v = q + slot.size;
      name = std::string_view(q + 1, slot.size - 3u);
    } else {
      v = plainNameEnd(q, end, key, name);
      if (v == nullptr) return nullptr;
      member = rowMemberOf(kind, name);
      keep = false;
      if (name.size() + 3 <= 16) {
        std::memcpy(slot.text, q, name.size() + 3);
        slot.size = static_cast<std::uint8_t>(name.size() + 3);
        slot.lanes = static_cast<std::uint16_t>((1u << slot.size) - 1);
        slot.member = member;
        slot.key = key;
        // The shape may hold the name this slot held.
        shape.size = 0;
      }
    }
    if (i > 0 && !nameAfter(prev, prevName, key, name)) return nullptr;
    prev = key;
    prevName = name;
    if (i < rowNames::kShape) {
      seen[i] = static_cast<std::uint8_t>(where);
    } else {
      keep = false;
    }
    const char* t = memberValue(v, end, member, out);
    if (t == nullptr) return nullptr;
    if (*t == ',') {
      q = t + 1;
      continue;
    }
    if (*t != '}') return nullptr;
    if (keep) {
      std::memcpy(shape.slot, seen, i + 1);
      shape.size = static_cast<std::uint8_t>(i + 1);
    }
    return t + 1;
  }
}

[[gnu::always_inline]] inline const char* scanRow(const char* p, const char* end, rowKind kind,
                                                  rowNames& names, canonicalRow& out) {
  const char* q = p + 1;
  if (*p != '{' || q >= end) return nullptr;
  out = canonicalRow{};
  if (*q == '}') return q + 1;
  if (const char* e = rowOnShape(q, end, kind, names, out)) return e;
  out = canonicalRow{};
  return rowByNames(q, end, kind, names, out);
}

}  // namespace

const char* scanCanonicalRow(const char* p, const char* end, rowKind kind, rowNames& names,
                             canonicalRow& out) {
  return scanRow(p, end, kind, names, out);
}

rowRun scanCanonicalRows(const char* p, const char* end, rowKind kind, const rowRates& rates,
                         rowNames& names, canonicalRow& out) {
  rowRun run;
  for (;;) {
    const char* after = scanRow(p, end, kind, names, out);
    if (after == nullptr) return run;
    ++run.taken;
    run.end = after;
    run.failures = rowFailures(kind, out.facts, rates);
    if (run.failures != 0 || end - after < 2 || after[0] != ',' || after[1] != '{') return run;
    p = after + 1;
  }
}

}  // namespace witness

// The values of canonical text as the row check reads them, sixteen bytes at
// a time where it can: texts whose escapes and characters are the writer's
// own, plain numbers, literals, and arrays and objects of such, with member
// names of plain ASCII in ascending order. Each reader gives the byte after
// what it read, or nothing for anything else, which the general steps of the
// day check then judge; none reads at or past `end`.
// Pure: no I/O. Internal to witness/core: the number reader, which the row
// check calls for every amount, is inline; texts, values and numbers are
// defined in canonical_row.cpp, beside the loop that calls them for every
// member of a row (the compiler keeps that loop's values in registers across
// a call whose body it sees: some 5% of the day check), names and nested
// arrays and objects in canonical_values.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "witness/core/json/json_token_rules.h"
#include "witness/core/fast/simd16.h"

namespace witness {

// The closing quotation mark of the text whose content starts at p, when the
// content is canonical: escapes in their canonical form, no control
// character, well-formed UTF-8 and no raw U+2028 or U+2029. Nothing when it
// is not, or goes on past end.
const char* canonicalTextEnd(const char* p, const char* end);

// The end of the value at v, when it and all it holds are canonical text of
// the forms above. Arrays and objects are taken down to kMaxPlainNesting.
inline constexpr int kMaxPlainNesting = 32;
const char* canonicalValueEnd(const char* v, const char* end, int depth = 0);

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

// The member name whose opening quotation mark is at p, when it is plain
// ASCII with its colon right behind it: where its value starts, with its key,
// and its bytes in name.
const char* plainNameEnd(const char* p, const char* end, nameKey& key, std::string_view& name);

// True when the name `name` (with its key) comes after the name before it.
bool nameAfter(const nameKey& prev, std::string_view prevName, const nameKey& key,
               std::string_view name);

namespace canonicalValuesDetail {

// canonicalValueEnd for the array or object at v.
const char* canonicalContainerEnd(const char* v, const char* end, int depth);

// The n (1 to 8) digits that are the first bytes of the word x (loadWord8)
// moved to the top, below them zero bytes: as many leading zeros.
inline std::uint64_t digitsOnTop(std::uint64_t x, std::size_t n) {
  return n >= 8 ? x : x << (8 * (8 - n));
}

// canonicalNumberEnd byte by byte: decimals, and numbers near the end of the bytes.
[[gnu::noinline]] const char* numberEndSlowly(const char* v, const char* end, double& x);

// canonicalNumberEnd for a whole number of eight digits or more, by digit lanes.
[[gnu::noinline]] const char* numberEndLong(const char* v, const char* end, bool want,
                                            double& x);

}  // namespace canonicalValuesDetail

// The end of the canonical number at v that the row check takes (a plain
// number: a whole one of up to kPlainDigits digits, or a decimal), with its
// value in x when `want`. Nothing for any other number form, which the
// general steps judge. A whole number of up to eight digits is read as one
// word (leadingDigits, simd::digitsValue).
[[gnu::always_inline]] inline const char* canonicalNumberEnd(const char* v, const char* end,
                                                             bool want, double& x) {
  using namespace canonicalValuesDetail;
  // Sixteen bytes to look at: a sign, up to fifteen digits.
  if (end - v < 17) return numberEndSlowly(v, end, x);
  const unsigned negative = *v == '-' ? 1 : 0;
  const char* d = v + negative;
  const std::uint64_t w = loadWord8(d);
  const std::size_t run = leadingDigits(w);
  if (run == 8 && isJSONDigit(d[8])) return numberEndLong(v, end, want, x);
  if (run == 0) return nullptr;
  const char* after = d + run;
  if (*after == '.') return numberEndSlowly(v, end, x);
  if (*d == '0' && run > 1) return nullptr;
  if (want) {
    x = static_cast<double>(static_cast<std::int64_t>(simd::digitsValue(digitsOnTop(w, run))));
    if (negative) x = -x;
  }
  return after;
}

}  // namespace witness

// The tokens of the JSON reader: a string, a number or a literal read at the
// cursor and appended to the tape as one node, strings repaired to well-formed
// UTF-8 and numbers converted to the nearest double. Pure: no I/O. Internal to
// witness/core: the common cases (a string that stands in the source as it
// is, an integer) are inline here.
// REQUIRES (every reader here): room for one more node on the tape of doc.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "witness/core/json/json_bytes.h"
#include "witness/core/json/json_cursor.h"
#include "witness/core/json/json_tape.h"
#include "witness/core/json/json_value.h"

namespace witness {

// Appends n and moves p past `word` when the text at p is `word`; otherwise
// false with the fault recorded at the first byte that differs.
inline bool readLiteral(jsonCursor& c, jsonDoc& doc, std::string_view word, jsonNode n) {
  if (static_cast<std::size_t>(c.end - c.p) >= word.size() &&
      std::memcmp(c.p, word.data(), word.size()) == 0) {
    doc.nodes.push_back(n);
    c.p += word.size();
    return true;
  }
  std::size_t i = 0;
  while (c.p + i < c.end && i < word.size() && c.p[i] == word[i]) ++i;
  return c.fail(c.p + i, "invalid literal");
}

// Appends the string node of `size` bytes at `offsetInStore` of its store (the
// source, or extra with kInExtra). False, with the fault recorded, when the
// string is too long for a node; `quote` is its opening quote.
[[gnu::always_inline]] inline bool pushString(jsonCursor& c, jsonDoc& doc, const char* quote,
                                              std::uint8_t flags, std::size_t offsetInStore,
                                              std::size_t size) {
  if (size > kMaxNodeCount) {
    c.error = "string at byte " + c.offset(quote) + " longer than 4294967295 bytes";
    return false;
  }
  doc.nodes.push_back(jsonNode{jsonKind::string, flags, 0, static_cast<std::uint32_t>(size),
                               static_cast<std::uint32_t>(offsetInStore)});
  return true;
}

// Reads on from q, the first escape or byte to repair of the string whose
// opening quote is at p, rebuilding its text at the end of doc.extra; appends
// its node and moves p past the closing quote. False with the fault recorded.
[[gnu::noinline]] bool decodeString(jsonCursor& c, jsonDoc& doc, const char* q);

// Reads the string whose opening quote is at p, appends its node and moves p
// past the closing quote. A string with no escape and no byte to repair stays
// in the source; any other is decoded into extra. False with the fault
// recorded.
inline bool readString(jsonCursor& c, jsonDoc& doc) {
  const char* s = c.p + 1;
  const char* q = s;
  // Fast path: the bytes stand in the source unchanged.
  for (;;) {
    q = scanAttention(q, c.end);
    if (q == c.end) return c.fail(c.end, "");
    unsigned char b = static_cast<unsigned char>(*q);
    if (b == '"') {
      const char* quote = c.p;
      c.p = q + 1;
      return pushString(c, doc, quote, 0, static_cast<std::size_t>(s - c.begin),
                        static_cast<std::size_t>(q - s));
    }
    if (b < 0x20) return c.fail(q, "control character in string");
    if (b < 0x80) break;  // an escape
    int len = utf8Length(q, c.end);
    if (len == 0) break;  // a byte to repair
    q += len;
  }
  return decodeString(c, doc, q);
}

// Appends the number node, with `flags`, of the nearest double to the literal
// [start, p): one with a fraction or an exponent, or an integer beyond the
// signed 64-bit range. A literal below the smallest double reads as zero of
// its sign; one beyond the largest is a fault, or 0 with lenientNumbers.
// False with the fault recorded.
bool readDouble(jsonCursor& c, jsonDoc& doc, const char* start, std::uint8_t flags,
                bool lenientNumbers);

// Reads the number whose first byte ('-' or a digit) is at p, appends its node
// and moves p past it. False with the fault recorded.
inline bool readNumber(jsonCursor& c, jsonDoc& doc, bool lenientNumbers) {
  const char* start = c.p;
  const char* q = c.p;
  const char* end = c.end;
  bool negative = *q == '-';
  if (negative) ++q;
  const char* intStart = q;
  std::uint64_t value = 0;  // wraps for long literals; used only up to 19 digits
  if (q < end && *q == '0') {
    ++q;
  } else if (q < end && isJSONDigit(*q)) {
    do value = value * 10 + static_cast<std::uint64_t>(*q++ - '0');
    while (q < end && isJSONDigit(*q));
  } else {
    return c.fail(q, "expected a digit");
  }
  bool integer = true;
  if (q < end && *q == '.') {
    integer = false;
    ++q;
    if (q == end || !isJSONDigit(*q)) return c.fail(q, "expected a digit");
    while (q < end && isJSONDigit(*q)) ++q;
  }
  if (q < end && (*q == 'e' || *q == 'E')) {
    integer = false;
    ++q;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    if (q == end || !isJSONDigit(*q)) return c.fail(q, "expected a digit");
    while (q < end && isJSONDigit(*q)) ++q;
  }
  c.p = q;

  if (integer) {
    // An integer literal within the signed 64-bit range is held exactly;
    // 19 digits cannot overflow the unsigned accumulator.
    jsonNode n{jsonKind::number, kIntLiteral, 0, 0, 0};
    constexpr std::uint64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();
    if (q - intStart <= 19 && value <= kMaxInt64 + (negative ? 1 : 0)) {
      if (negative && value == 0) {
        n.setBits(std::bit_cast<std::uint64_t>(-0.0));
      } else {
        n.flags |= kExactInt;
        n.setBits(negative ? 0 - value : value);
      }
      doc.nodes.push_back(n);
      return true;
    }
  }
  return readDouble(c, doc, start, integer ? kIntLiteral : std::uint8_t{0}, lenientNumbers);
}

}  // namespace witness

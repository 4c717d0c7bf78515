// The rules of JSON tokens, in one place: what the reader takes as digits,
// whitespace and escapes, and which strings, escapes and numbers are
// canonical text, the text the canonical writer makes (json_writer.h). The
// reader (json_tokens), the day check on canonical bytes (canonical_check),
// the row check (canonical_row, canonical_values) and the string writer all
// ask these, so a rule is changed here or nowhere.
// Pure: no I/O. Internal to witness/core: what the scanners ask for each
// byte is inline.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "witness/core/json/json_bytes.h"

namespace witness {

// --- The reader's grammar ----------------------------------------------------

inline bool isJSONDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isJSONSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The value of a hex digit of a \u escape, either case; -1 for any other byte.
inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character a one-letter escape stands for (e is the letter after the
// reverse solidus); 0 for 'u' and for a letter that names no escape.
inline char simpleEscape(char e) {
  switch (e) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

// --- Canonical strings: what the string writer writes -------------------------

// The letter of the short escape the writer writes for byte c: `"` and `\`,
// and b t n f r for the five control characters that have one; 0 for any
// other byte.
inline char shortEscapeLetter(unsigned char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return 0;
  }
}

// True when e is the letter of a short escape the writer writes (the one
// '/' stands for is never written).
inline bool isShortEscapeLetter(char e) {
  switch (e) {
    case '"':
    case '\\':
    case 'b':
    case 't':
    case 'n':
    case 'f':
    case 'r':
      return true;
    default:
      return false;
  }
}

// True when the writer writes the character cp as \u and four lower-case hex
// digits: a control character without a short escape, U+2028 and U+2029.
inline bool writtenAsUnicodeEscape(std::uint32_t cp) {
  return (cp < 0x20 && shortEscapeLetter(static_cast<unsigned char>(cp)) == 0) || cp == 0x2028 ||
         cp == 0x2029;
}

// The value of a hex digit as the writer writes it (lower case); -1 for any
// other byte.
inline int lowerHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// canonicalEscapeLength when the bytes end before the escape can be told.
inline constexpr int kEscapeCut = -1;

// The length of the escape at p (a reverse solidus) when it is one the
// writer writes: 2 for a short escape, 6 for \u with four lower-case hex
// digits naming a character written so (writtenAsUnicodeEscape); 0 for any
// other escape; kEscapeCut when [p, end) ends before that can be told.
inline int canonicalEscapeLength(const char* p, const char* end) {
  if (end - p < 2) return kEscapeCut;
  if (isShortEscapeLetter(p[1])) return 2;
  if (p[1] != 'u') return 0;
  if (end - p < 6) return kEscapeCut;
  std::uint32_t unit = 0;
  for (int i = 2; i < 6; ++i) {
    const int h = lowerHexValue(p[i]);
    if (h < 0) return 0;
    unit = unit << 4 | static_cast<std::uint32_t>(h);
  }
  return writtenAsUnicodeEscape(unit) ? 6 : 0;
}

// True when the three bytes at u are U+2028 or U+2029 (E2 80 A8, E2 80 A9),
// which the writer escapes.
inline bool isLineSeparator(const unsigned char* u) {
  return u[0] == 0xE2 && u[1] == 0x80 && (u[2] & 0xFE) == 0xA8;
}

// The length of the character beyond ASCII at p (a byte of 0x80 or above)
// when the writer writes it as it stands: well-formed UTF-8 (utf8Length) but
// not U+2028 or U+2029. 0 for anything else, or when [p, end) ends within it.
inline int rawCharacterLength(const char* p, const char* end) {
  const int n = utf8Length(p, end);
  if (n == 3 && isLineSeparator(reinterpret_cast<const unsigned char*>(p))) return 0;
  return n;
}

// --- Canonical numbers: what the number writer writes ------------------------

// Whole numbers of up to this many digits, and decimals of up to this many
// significant digits, are their own canonical text and read exactly without
// the general conversion: every such number is below 2^53, so a double holds
// its digits exactly, and two such texts never read as the same double, so
// the shortest text that reads back as it is the text itself.
inline constexpr int kPlainDigits = 15;

// A decimal's canonical text has no exponent from 0.000001 up: at most this
// many zeros stand between the point and its first significant digit.
inline constexpr int kPlainLeadingZeros = 5;

// Powers of ten that a double holds exactly.
inline constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A number text that is its own canonical form and reads exactly without the
// general conversion: a whole number of up to kPlainDigits digits, or a
// decimal point with digits on both sides, at most kPlainDigits significant
// ones, no leading zero before the point but a lone one, no trailing zero
// after it, and at least 0.000001 in size. Its value is its digits divided by
// a power of ten, both held exactly, and so rounded once, as reading the text
// rounds it. True, with the value in out, when [p, end) is of that form.
inline bool plainNumber(const char* p, const char* end, double& out) {
  const char* q = p;
  const bool negative = q < end && *q == '-';
  if (negative) ++q;
  const char* whole = q;
  std::uint64_t digits = 0;
  int significant = 0;
  while (q < end && isJSONDigit(*q)) {
    digits = digits * 10 + static_cast<unsigned>(*q - '0');
    ++q;
  }
  const std::ptrdiff_t wholeDigits = q - whole;
  if (wholeDigits == 0 || wholeDigits > kPlainDigits || (*whole == '0' && wholeDigits > 1))
    return false;
  if (*whole != '0') significant = static_cast<int>(wholeDigits);
  int scale = 0;
  if (q < end) {
    if (*q != '.' || end - q < 2) return false;
    ++q;
    int zeros = 0;  // before the first significant digit of a number below 1
    for (; q < end; ++q) {
      if (!isJSONDigit(*q)) return false;
      const unsigned d = static_cast<unsigned>(*q - '0');
      if (significant == 0 && d == 0) {
        ++zeros;
      } else {
        ++significant;
      }
      digits = digits * 10 + d;
      ++scale;
      if (significant > kPlainDigits || zeros > kPlainLeadingZeros) return false;
    }
    if (end[-1] == '0') return false;
  }
  double x = static_cast<double>(static_cast<std::int64_t>(digits));
  if (scale != 0) x /= kExactPowersOfTen[scale];
  out = negative ? -x : x;
  return true;
}

// True when c may continue a number's text (a digit, a point, an exponent or
// its sign).
inline bool continuesNumber(char c) {
  return isJSONDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+';
}

// The whole number at p when it is its own canonical text (plainNumber) and
// a byte before end follows it that cannot continue it: the byte after it,
// with its value in x. Nothing otherwise (a decimal, a number that goes on or
// may go on past end, any other text).
inline const char* wholeNumberEnd(const char* p, const char* end, double& x) {
  const bool negative = p < end && *p == '-';
  const char* first = p + (negative ? 1 : 0);
  const char* q = first;
  // One digit more than a plain number holds, to tell a longer one.
  const char* stop = end - first > kPlainDigits ? first + kPlainDigits + 1 : end;
  std::int64_t whole = 0;
  while (q < stop && isJSONDigit(*q)) whole = whole * 10 + (*q++ - '0');
  const std::ptrdiff_t digits = q - first;
  if (q == end || digits < 1 || digits > kPlainDigits || (*first == '0' && digits > 1) ||
      continuesNumber(*q))
    return nullptr;
  x = negative ? -static_cast<double>(whole) : static_cast<double>(whole);
  return q;
}

// How many of the eight bytes of w (the first byte lowest, loadWord8) are
// digits before the first that is not one, 0 to 8. A byte is a digit when its
// high half is 3 and adding 6 leaves it so ('0' to '9' are 0x30 to 0x39); a
// byte that carries into the next by the addition (0xFA and above) is no
// digit and lies before it, so the count is right whatever follows.
inline std::size_t leadingDigits(std::uint64_t w) {
  constexpr std::uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0ull;
  constexpr std::uint64_t kDigitHighHalves = 0x3030303030303030ull;  // '0' & 0xF0 in every byte
  constexpr std::uint64_t kSixes = 0x0606060606060606ull;            // '9' + 6 == 0x3F
  const std::uint64_t other =
      ((w & kHighHalves) ^ kDigitHighHalves) | (((w + kSixes) & kHighHalves) ^ kDigitHighHalves);
  return other == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(other)) >> 3;
}

// The number text [p, end) when it is exactly the canonical text of the
// double it reads as: that double.
std::optional<double> canonicalNumber(const char* p, const char* end);

}  // namespace witness

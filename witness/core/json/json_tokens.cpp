#include "witness/core/json/json_tokens.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace witness {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

void appendUtf8(std::string& out, std::uint32_t cp) {
  char b[4];
  int n;
  if (cp < 0x80) {
    b[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    b[0] = static_cast<char>(0xC0 | (cp >> 6));
    b[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    b[0] = static_cast<char>(0xE0 | (cp >> 12));
    b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    b[0] = static_cast<char>(0xF0 | (cp >> 18));
    b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out.append(b, static_cast<std::size_t>(n));
}

// Reads the four hex digits at q into unit; false with the fault recorded.
bool hex4(jsonCursor& c, const char* q, std::uint32_t& unit) {
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    if (q + i >= c.end) return c.fail(c.end, "");
    int h = hexValue(q[i]);
    if (h < 0) return c.fail(q + i, "invalid \\u escape");
    unit = unit << 4 | static_cast<std::uint32_t>(h);
  }
  return true;
}

// True when q holds "\u" and four hex digits naming a low surrogate.
bool lowSurrogateAt(const jsonCursor& c, const char* q, std::uint32_t& unit) {
  if (c.end - q < 6 || q[0] != '\\' || q[1] != 'u') return false;
  unit = 0;
  for (int i = 2; i < 6; ++i) {
    int h = hexValue(q[i]);
    if (h < 0) return false;
    unit = unit << 4 | static_cast<std::uint32_t>(h);
  }
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Appends the character of the \u escape at q to out, joining a high
// surrogate with the low surrogate escape right after it; a surrogate that
// pairs with none becomes U+FFFD. Returns the byte after what it read;
// nullptr with the fault recorded.
const char* decodeUnicodeEscape(jsonCursor& c, const char* q, std::string& out) {
  std::uint32_t unit;
  if (!hex4(c, q + 2, unit)) return nullptr;
  q += 6;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    std::uint32_t low;
    if (lowSurrogateAt(c, q, low)) {
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      q += 6;
    } else {
      out.append(kReplacement);  // what follows is read afresh
    }
  } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
    out.append(kReplacement);
  } else {
    appendUtf8(out, unit);
  }
  return q;
}

// True when a literal that the conversion found out of range is tiny rather
// than huge: its first significant digit stands below the units place once the
// exponent is applied. Out-of-range literals are either beyond about 1e308 or
// below about 1e-324, so the sign of that decimal exponent tells them apart.
bool belowOne(const char* s, const char* e) {
  if (s < e && *s == '-') ++s;
  const char* q = s;
  while (q < e && isJSONDigit(*q)) ++q;
  std::int64_t intDigits = q - s;
  std::int64_t lead = 0;  // decimal exponent of the first nonzero digit
  bool found = false;
  for (const char* d = s; d < q && !found; ++d)
    if (*d != '0') {
      lead = intDigits - 1 - (d - s);
      found = true;
    }
  if (q < e && *q == '.') {
    const char* f = ++q;
    while (q < e && isJSONDigit(*q)) {
      if (!found && *q != '0') {
        lead = -(q - f) - 1;
        found = true;
      }
      ++q;
    }
  }
  if (!found) return true;  // zero
  std::int64_t exponent = 0;
  if (q < e && (*q == 'e' || *q == 'E')) {
    ++q;
    bool negative = false;
    if (q < e && (*q == '+' || *q == '-')) negative = *q++ == '-';
    for (; q < e && isJSONDigit(*q); ++q)
      if (exponent < 1'000'000'000'000'000) exponent = exponent * 10 + (*q - '0');
    if (negative) exponent = -exponent;
  }
  return lead + exponent < 0;
}

}  // namespace

bool decodeString(jsonCursor& c, jsonDoc& doc, const char* q) {
  const char* quote = c.p;
  const char* s = c.p + 1;
  const char* end = c.end;
  std::string& out = doc.extra;
  std::size_t from = out.size();
  out.append(s, static_cast<std::size_t>(q - s));
  for (;;) {
    const char* r = scanAttention(q, end);
    out.append(q, static_cast<std::size_t>(r - q));
    q = r;
    if (q == end) return c.fail(end, "");
    unsigned char b = static_cast<unsigned char>(*q);
    if (b == '"') break;
    if (b < 0x20) return c.fail(q, "control character in string");
    if (b >= 0x80) {
      int len = utf8Length(q, end);
      if (len != 0) {
        out.append(q, static_cast<std::size_t>(len));
        q += len;
      } else {
        out.append(kReplacement);
        ++q;
      }
      continue;
    }
    // A reverse solidus.
    if (q + 1 == end) return c.fail(end, "");
    if (char simple = simpleEscape(q[1]); simple != 0) {
      out.push_back(simple);
      q += 2;
      continue;
    }
    if (q[1] != 'u') return c.fail(q, "invalid escape");
    q = decodeUnicodeEscape(c, q, out);
    if (q == nullptr) return false;
  }
  c.p = q + 1;
  return pushString(c, doc, quote, kInExtra, from, out.size() - from);
}

bool readDouble(jsonCursor& c, jsonDoc& doc, const char* start, std::uint8_t flags,
                bool lenientNumbers) {
  const char* q = c.p;
  bool negative = *start == '-';
  double d = 0;
  auto [stop, ec] = std::from_chars(start, q, d);
  if (ec == std::errc::result_out_of_range) {
    if (belowOne(start, q)) {
      d = negative ? -0.0 : 0.0;
    } else if (lenientNumbers) {
      d = 0.0;
    } else {
      c.error = "number at byte " + c.offset(start) + " out of range";
      return false;
    }
  } else if (ec != std::errc{} || stop != q) {
    // Cannot happen for a literal that matched the grammar in readNumber.
    c.error = "number at byte " + c.offset(start) + " not readable";
    return false;
  }
  jsonNode n{jsonKind::number, flags, 0, 0, 0};
  n.setBits(std::bit_cast<std::uint64_t>(d));
  doc.nodes.push_back(n);
  return true;
}

}  // namespace witness

#include "witness/core/json_reader.h"

#include "witness/core/huge_pages.h"
#include "witness/core/json_bytes.h"
#include "witness/core/json_keys.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace witness {
namespace {

constexpr std::uint32_t kMaxCount = std::numeric_limits<std::uint32_t>::max();
// Nodes on a fresh tape: a small document never grows it.
constexpr std::size_t kFirstTape = 64;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

// True when a literal that the conversion found out of range is tiny rather
// than huge: its first significant digit stands below the units place once the
// exponent is applied. Out-of-range literals are either beyond about 1e308 or
// below about 1e-324, so the sign of that decimal exponent tells them apart.
bool belowOne(const char* s, const char* e) {
  if (s < e && *s == '-') ++s;
  const char* q = s;
  while (q < e && isDigit(*q)) ++q;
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
    while (q < e && isDigit(*q)) {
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
    for (; q < e && isDigit(*q); ++q)
      if (exponent < 1'000'000'000'000'000) exponent = exponent * 10 + (*q - '0');
    if (negative) exponent = -exponent;
  }
  return lead + exponent < 0;
}

struct parser {
  const char* begin;
  const char* p;
  const char* end;
  jsonDoc& doc;
  bool lenientNumbers;
  std::string error;
  std::vector<std::size_t> open;  // indices of the arrays and objects not yet closed
  std::vector<memberKey> keys;     // scratch for settling objects

  std::string offset(const char* q) const { return std::to_string(q - begin); }

  // Records a syntax fault at q; a fault at the end of the text is a truncation.
  bool fail(const char* q, std::string_view what) {
    if (q >= end) {
      error = "unexpected end of input at byte " + offset(end);
    } else {
      error = "invalid JSON at byte " + offset(q) + ": ";
      error += what;
    }
    return false;
  }

  void skipSpace() {
    if (p == end || !isSpace(*p)) return;  // the usual case in compact text
#ifdef WITNESS_SSE2
    // Indentation comes in runs: skip 16 bytes at a time.
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i tab = _mm_set1_epi8('\t');
    while (end - p >= 16) {
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, space), _mm_cmpeq_epi8(b, lf)),
                               _mm_or_si128(_mm_cmpeq_epi8(b, cr), _mm_cmpeq_epi8(b, tab)));
      unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(m)) & 0xFFFFu;
      if (other != 0) {
        p += std::countr_zero(other);
        return;
      }
      p += 16;
    }
#endif
    while (p < end && isSpace(*p)) ++p;
  }

  // REQUIRES: room() since the last value began.
  void push(jsonNode n) { doc.nodes.push_back(n); }

  // Makes room on the tape for the nodes of one turn of run(): a value and,
  // after it, the next member's key. The tape doubles, so its memory follows
  // what the text has built so far, never the bytes still unread.
  bool room() {
    jsonTape& t = doc.nodes;
    if (t.capacity() - t.size() >= 2) [[likely]] return true;
    return grow();
  }

  [[gnu::noinline]] bool grow() {
    jsonTape& t = doc.nodes;
    std::size_t want = std::max<std::size_t>(t.capacity() * 2, kFirstTape);
    if (!t.tryReserve(want)) {
      error = "out of memory at byte " + offset(p);
      return false;
    }
    adviseHugePages(t.data(), t.capacity() * sizeof(jsonNode));
    return true;
  }

  bool literal(std::string_view word, jsonNode n) {
    if (static_cast<std::size_t>(end - p) >= word.size() &&
        std::memcmp(p, word.data(), word.size()) == 0) {
      push(n);
      p += word.size();
      return true;
    }
    std::size_t i = 0;
    while (p + i < end && i < word.size() && p[i] == word[i]) ++i;
    return fail(p + i, "invalid literal");
  }

  bool readNumber() {
    const char* start = p;
    const char* q = p;
    bool negative = *q == '-';
    if (negative) ++q;
    const char* intStart = q;
    std::uint64_t value = 0;  // wraps for long literals; used only up to 19 digits
    if (q < end && *q == '0') {
      ++q;
    } else if (q < end && isDigit(*q)) {
      do value = value * 10 + static_cast<std::uint64_t>(*q++ - '0');
      while (q < end && isDigit(*q));
    } else {
      return fail(q, "expected a digit");
    }
    bool integer = true;
    if (q < end && *q == '.') {
      integer = false;
      ++q;
      if (q == end || !isDigit(*q)) return fail(q, "expected a digit");
      while (q < end && isDigit(*q)) ++q;
    }
    if (q < end && (*q == 'e' || *q == 'E')) {
      integer = false;
      ++q;
      if (q < end && (*q == '+' || *q == '-')) ++q;
      if (q == end || !isDigit(*q)) return fail(q, "expected a digit");
      while (q < end && isDigit(*q)) ++q;
    }
    p = q;

    jsonNode n{jsonKind::number, 0, 0, 0, 0};
    if (integer) {
      // An integer literal within the signed 64-bit range is held exactly;
      // 19 digits cannot overflow the unsigned accumulator.
      n.flags = kIntLiteral;
      constexpr std::uint64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();
      if (q - intStart <= 19 && value <= kMaxInt64 + (negative ? 1 : 0)) {
        if (negative && value == 0) {
          n.setBits(std::bit_cast<std::uint64_t>(-0.0));
        } else {
          n.flags |= kExactInt;
          n.setBits(negative ? 0 - value : value);
        }
        push(n);
        return true;
      }
    }
    double d = 0;
    auto [end_, ec] = std::from_chars(start, q, d);
    if (ec == std::errc::result_out_of_range) {
      if (belowOne(start, q)) {
        d = negative ? -0.0 : 0.0;
      } else if (lenientNumbers) {
        d = 0.0;
      } else {
        error = "number at byte " + offset(start) + " out of range";
        return false;
      }
    } else if (ec != std::errc{} || end_ != q) {
      // Cannot happen for a literal that matched the grammar above.
      error = "number at byte " + offset(start) + " not readable";
      return false;
    }
    n.setBits(std::bit_cast<std::uint64_t>(d));
    push(n);
    return true;
  }

  // Reads the four hex digits at q into unit; false with the fault recorded.
  bool hex4(const char* q, std::uint32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      if (q + i >= end) return fail(end, "");
      int h = hexValue(q[i]);
      if (h < 0) return fail(q + i, "invalid \\u escape");
      unit = unit << 4 | static_cast<std::uint32_t>(h);
    }
    return true;
  }

  // True when q holds "\u" and four hex digits naming a low surrogate.
  bool lowSurrogateAt(const char* q, std::uint32_t& unit) const {
    if (end - q < 6 || q[0] != '\\' || q[1] != 'u') return false;
    unit = 0;
    for (int i = 2; i < 6; ++i) {
      int h = hexValue(q[i]);
      if (h < 0) return false;
      unit = unit << 4 | static_cast<std::uint32_t>(h);
    }
    return unit >= 0xDC00 && unit <= 0xDFFF;
  }

  [[gnu::always_inline]] bool pushString(const char* at, std::uint8_t flags, std::size_t offsetInStore, std::size_t size) {
    if (size > kMaxCount) {
      error = "string at byte " + offset(at) + " longer than 4294967295 bytes";
      return false;
    }
    push(jsonNode{jsonKind::string, flags, 0, static_cast<std::uint32_t>(size),
                  static_cast<std::uint32_t>(offsetInStore)});
    return true;
  }

  // Reads the string whose opening quote is at p.
  bool readString() {
    const char* s = p + 1;
    const char* q = s;
    // Fast path: the bytes stand in the source unchanged.
    for (;;) {
      q = scanAttention(q, end);
      if (q == end) return fail(end, "");
      unsigned char c = static_cast<unsigned char>(*q);
      if (c == '"') {
        const char* quote = p;
        p = q + 1;
        return pushString(quote, 0, static_cast<std::size_t>(s - begin),
                          static_cast<std::size_t>(q - s));
      }
      if (c < 0x20) return fail(q, "control character in string");
      if (c < 0x80) break;  // an escape
      int n = utf8Length(q, end);
      if (n == 0) break;  // a byte to repair
      q += n;
    }
    return decodeString(q);
  }

  // Reads on from q, the first escape or byte to repair of the string whose
  // opening quote is at p, rebuilding its text in extra.
  [[gnu::noinline]] bool decodeString(const char* q) {
    const char* quote = p;
    const char* s = p + 1;
    std::string& out = doc.extra;
    std::size_t from = out.size();
    out.append(s, static_cast<std::size_t>(q - s));
    for (;;) {
      const char* r = scanAttention(q, end);
      out.append(q, static_cast<std::size_t>(r - q));
      q = r;
      if (q == end) return fail(end, "");
      unsigned char c = static_cast<unsigned char>(*q);
      if (c == '"') break;
      if (c < 0x20) return fail(q, "control character in string");
      if (c >= 0x80) {
        int n = utf8Length(q, end);
        if (n != 0) {
          out.append(q, static_cast<std::size_t>(n));
          q += n;
        } else {
          out.append(kReplacement);
          ++q;
        }
        continue;
      }
      // A reverse solidus.
      if (q + 1 == end) return fail(end, "");
      char e = q[1];
      char simple = 0;
      switch (e) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': break;
        default: return fail(q, "invalid escape");
      }
      if (simple != 0) {
        out.push_back(simple);
        q += 2;
        continue;
      }
      std::uint32_t unit;
      if (!hex4(q + 2, unit)) return false;
      q += 6;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        std::uint32_t low;
        if (lowSurrogateAt(q, low)) {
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
    }
    p = q + 1;
    return pushString(quote, kInExtra, from, out.size() - from);
  }

  // Reads a member name and its ':' with the whitespace around them.
  bool readKey() {
    if (p == end || *p != '"') return fail(p, "expected '\"'");
    if (!readString()) return false;
    skipSpace();
    if (p == end || *p != ':') return fail(p, "expected ':'");
    ++p;
    skipSpace();
    return true;
  }

  void close() {
    std::size_t at = open.back();
    open.pop_back();
    doc.nodes[at].word = static_cast<std::uint32_t>(doc.nodes.size() - at);
    if (doc.nodes[at].kind == jsonKind::object) settleObject(doc, at, keys);
  }

  bool run(readMode mode) {
    skipSpace();
    for (;;) {
      // A value starts at p.
      if (p == end) return fail(p, "");
      if (!room()) return false;
      switch (*p) {
        case '[':
        case '{': {
          bool object = *p == '{';
          if (open.size() == static_cast<std::size_t>(kMaxJSONDepth)) {
            error = "nesting deeper than " + std::to_string(kMaxJSONDepth) + " at byte " + offset(p);
            return false;
          }
          open.push_back(doc.nodes.size());
          push(jsonNode{object ? jsonKind::object : jsonKind::array, 0, 0, 0, 0});
          ++p;
          skipSpace();
          if (p < end && *p == (object ? '}' : ']')) {
            ++p;
            close();
            break;
          }
          doc.nodes[open.back()].size = 1;
          if (object && !readKey()) return false;
          continue;
        }
        case '"':
          if (!readString()) return false;
          break;
        case 't':
          if (!literal("true", jsonNode{jsonKind::boolean, 0, 0, 0, 1})) return false;
          break;
        case 'f':
          if (!literal("false", jsonNode{jsonKind::boolean, 0, 0, 0, 0})) return false;
          break;
        case 'n':
          if (!literal("null", jsonNode{})) return false;
          break;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
          if (!readNumber()) return false;
          break;
        default:
          if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
            error = "byte-order mark at byte " + offset(p);
            return false;
          }
          return fail(p, "expected a value");
      }
      // A value just ended: close containers until one expects another value.
      for (;;) {
        if (open.empty()) {
          if (mode == readMode::firstValue) return true;
          skipSpace();
          if (p != end) return fail(p, "unexpected data after the value");
          return true;
        }
        skipSpace();
        jsonNode& top = doc.nodes[open.back()];
        bool object = top.kind == jsonKind::object;
        if (p == end) return fail(p, "");
        if (*p == ',') {
          if (top.size == kMaxCount) {
            error = std::string(object ? "object" : "array") + " at byte " + offset(p) +
                    " has more than 4294967295 members";
            return false;
          }
          ++top.size;
          ++p;
          skipSpace();
          if (object && !readKey()) return false;
          break;
        }
        if (*p == (object ? '}' : ']')) {
          ++p;
          close();
          continue;
        }
        return fail(p, object ? "expected ',' or '}'" : "expected ',' or ']'");
      }
    }
  }
};

}  // namespace

std::expected<jsonDoc, std::string> readJSON(std::string text, readMode mode,
                                             bool lenientNumbers) {
  if (text.size() > kMaxJSONText) {
    return std::unexpected("text larger than " + std::to_string(kMaxJSONText) + " bytes");
  }
  jsonDoc doc;
  doc.source = std::move(text);
  const char* begin = doc.source.data();
  const char* end = begin + doc.source.size();
  parser r{begin, begin, end, doc, lenientNumbers, {}, {}, {}};
  if (!r.run(mode)) return std::unexpected(std::move(r.error));
  doc.root = 0;
  return doc;
}

}  // namespace witness

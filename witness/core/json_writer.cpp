#include "witness/core/json_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "witness/core/digest.h"
#include "witness/core/json_bytes.h"
#include "witness/core/json_keys.h"

namespace witness {
namespace {

// ---------------------------------------------------------------------------
// Output: text goes into a free region [p, end). When the region runs short a
// string sink grows its string, and a hash sink feeds its full buffer to the
// SHA-256 stream and starts again at the front.

constexpr std::size_t kHashChunk = 64 * 1024;

struct sink {
  char* p = nullptr;
  char* end = nullptr;
  char* base = nullptr;          // hash sink: start of the buffer
  std::string* str = nullptr;    // string sink: the output, with spare room after p
  sha256Stream* hash = nullptr;  // hash sink: where full buffers go
};

sink stringSink(std::string& out, std::size_t expect) {
  std::size_t used = out.size();
  out.resize(used + std::max<std::size_t>(expect, 64));
  return sink{out.data() + used, out.data() + out.size(), nullptr, &out, nullptr};
}

// Drops the spare room of a string sink.
void finishString(sink& o) { o.str->resize(static_cast<std::size_t>(o.p - o.str->data())); }

void flushHash(sink& o) {
  sha256Update(*o.hash, std::string_view(o.base, static_cast<std::size_t>(o.p - o.base)));
  o.p = o.base;
}

// Makes room for n more bytes. For a hash sink n is at most kHashChunk.
[[gnu::noinline]] void makeRoom(sink& o, std::size_t n) {
  if (o.hash != nullptr) {
    flushHash(o);
    return;
  }
  std::string& s = *o.str;
  std::size_t used = static_cast<std::size_t>(o.p - s.data());
  s.resize(std::max({used + n, 2 * s.size(), std::size_t{4096}}));
  o.p = s.data() + used;
  o.end = s.data() + s.size();
}

inline void room(sink& o, std::size_t n) {
  if (static_cast<std::size_t>(o.end - o.p) < n) makeRoom(o, n);
}

[[gnu::noinline]] void putLong(sink& o, const char* data, std::size_t n) {
  if (o.hash != nullptr && n >= kHashChunk / 2) {
    flushHash(o);
    sha256Update(*o.hash, std::string_view(data, n));
    return;
  }
  if (o.hash != nullptr) flushHash(o);
  else makeRoom(o, n);
  std::memcpy(o.p, data, n);
  o.p += n;
}

inline void put(sink& o, const char* data, std::size_t n) {
  if (static_cast<std::size_t>(o.end - o.p) >= n) {
    std::memcpy(o.p, data, n);
    o.p += n;
  } else {
    putLong(o, data, n);
  }
}

inline void putByte(sink& o, char c) {
  room(o, 1);
  *o.p++ = c;
}

// ---------------------------------------------------------------------------
// Strings.

// What the string writer does with a byte: copy it, escape it, check the
// UTF-8 sequence it starts, or (with escapeHtml) escape one of < > &.
enum : std::uint8_t { kCopy = 0, kEscape = 1, kMultiByte = 2, kHtml = 3 };

constexpr std::array<std::uint8_t, 256> kByteClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = kEscape;
  t['"'] = kEscape;
  t['\\'] = kEscape;
  t['<'] = kHtml;
  t['>'] = kHtml;
  t['&'] = kHtml;
  for (int c = 0x80; c < 0x100; ++c) t[c] = kMultiByte;
  return t;
}();

#ifndef WITNESS_SSE2
// True when any of the 8 bytes of w is a quotation mark, a reverse solidus,
// below 0x20 or 0x80 and above (false positives are harmless).
inline bool wordNeedsAttention(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  auto zeroByte = [](std::uint64_t x) { return (x - ones) & ~x; };
  std::uint64_t t = zeroByte(w ^ (ones * '"')) | zeroByte(w ^ (ones * '\\')) |
                    ((w - ones * 0x20) & ~w) | w;
  return (t & highs) != 0;
}
#endif

// Index of the first byte in [i, n) of s that is not copied as it is, or n.
// Bytes up to `limit` may be read (never written) beyond n.
inline std::size_t skipPlain(const unsigned char* s, std::size_t i, std::size_t n,
                             const unsigned char* limit, bool escapeHtml) {
  if (!escapeHtml) {
#ifdef WITNESS_SSE2
    while (i < n && limit - (s + i) >= 16) {
      unsigned m = attentionMask(s + i);
      if (m != 0) return std::min(n, i + static_cast<std::size_t>(std::countr_zero(m)));
      i += 16;
    }
#else
    (void)limit;
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if (wordNeedsAttention(w)) break;
      i += 8;
    }
#endif
    while (i < n && (kByteClass[s[i]] == kCopy || kByteClass[s[i]] == kHtml)) ++i;
    return i;
  }
  while (i < n && kByteClass[s[i]] == kCopy) ++i;
  return i;
}

void writeEscape(sink& o, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  room(o, 6);
  char* p = o.p;
  p[0] = '\\';
  switch (c) {
    case '"': p[1] = '"'; o.p += 2; return;
    case '\\': p[1] = '\\'; o.p += 2; return;
    case '\b': p[1] = 'b'; o.p += 2; return;
    case '\t': p[1] = 't'; o.p += 2; return;
    case '\n': p[1] = 'n'; o.p += 2; return;
    case '\f': p[1] = 'f'; o.p += 2; return;
    case '\r': p[1] = 'r'; o.p += 2; return;
    default:
      p[1] = 'u';
      p[2] = '0';
      p[3] = '0';
      p[4] = kHex[c >> 4];
      p[5] = kHex[c & 15];
      o.p += 6;
  }
}

// Writes the string text of [text, text + n), any length, any bytes. Bytes up
// to `limit` may be read (never written) beyond the text.
[[gnu::noinline]] void writeStringSlow(sink& o, const char* text, std::size_t n,
                                       const char* limit, bool escapeHtml) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  const auto* end = reinterpret_cast<const unsigned char*>(limit);
  putByte(o, '"');
  std::size_t i = 0, run = 0;  // bytes [run, i) are still to be copied as they are
  for (;;) {
    i = skipPlain(s, i, n, end, escapeHtml);
    if (i >= n) break;
    unsigned char c = s[i];
    if (c < 0x80) {
      put(o, text + run, i - run);
      writeEscape(o, c);
      run = ++i;
      continue;
    }
    std::size_t len = static_cast<std::size_t>(utf8Length(text + i, text + n));
    if (len == 3 && c == 0xE2 && s[i + 1] == 0x80 && (s[i + 2] == 0xA8 || s[i + 2] == 0xA9)) {
      put(o, text + run, i - run);
      put(o, s[i + 2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
      run = i += 3;
    } else if (len != 0) {
      i += len;
    } else {
      put(o, text + run, i - run);
      put(o, "\\ufffd", 6);
      run = ++i;
    }
  }
  put(o, text + run, n - run);
  putByte(o, '"');
}

// As writeStringSlow, with the common case inline: a short text that needs no
// escapes is copied 16 bytes at once.
inline void writeString(sink& o, const char* text, std::size_t n, const char* limit,
                        bool escapeHtml) {
#ifdef WITNESS_SSE2
  if (!escapeHtml && n <= 16 && limit - text >= 16) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    if ((attentionMask(s) & ((1u << n) - 1)) == 0) {
      room(o, 18);
      o.p[0] = '"';
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o.p + 1),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
      o.p[n + 1] = '"';
      o.p += n + 2;
      return;
    }
  }
#endif
  writeStringSlow(o, text, n, limit, escapeHtml);
}

// ---------------------------------------------------------------------------
// Numbers.

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes v in decimal at p and returns the end. At most 20 bytes.
inline char* writeUnsigned(char* p, std::uint64_t v) {
  static constexpr std::array<std::uint64_t, 20> kPowers = [] {
    std::array<std::uint64_t, 20> t{};
    t[0] = 1;
    for (std::size_t k = 1; k < t.size(); ++k) t[k] = t[k - 1] * 10;
    return t;
  }();
  // log10 from the bit width, then corrected by one comparison.
  int t = (std::bit_width(v | 1) * 1233) >> 12;
  int digits = t + ((v | 1) >= kPowers[static_cast<std::size_t>(t)] ? 1 : 0);
  char* q = p + digits;
  while (v >= 100) {
    unsigned pair = static_cast<unsigned>(v % 100);
    v /= 100;
    q -= 2;
    std::memcpy(q, kDigitPairs + 2 * pair, 2);
  }
  if (v >= 10) {
    q -= 2;
    std::memcpy(q, kDigitPairs + 2 * v, 2);
  } else {
    *--q = static_cast<char>('0' + v);
  }
  return p + digits;
}

constexpr double kTwoTo53 = 9007199254740992.0;

// Writes the number text of x at p and returns the end. At most 32 bytes.
[[gnu::noinline]] char* writeDouble(char* p, double x) {
  if (x == 0) {
    if (std::signbit(x)) *p++ = '-';
    *p++ = '0';
    return p;
  }
  if (x < 0) {
    *p++ = '-';
    x = -x;
  }
  // A whole number up to 2^53 is its own shortest digit string.
  if (x <= kTwoTo53 && static_cast<double>(static_cast<std::uint64_t>(x)) == x)
    return writeUnsigned(p, static_cast<std::uint64_t>(x));

  // Shortest round-trip digits d1.d2...dn and exponent E, from the scientific form.
  char sci[40];
  char* sciEnd = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific).ptr;
  char digits[20];
  int n = 0;
  const char* q = sci;
  for (; *q != 'e'; ++q)
    if (*q != '.') digits[n++] = *q;
  ++q;
  bool negativeExponent = *q == '-';
  ++q;
  int e = 0;
  std::from_chars(q, sciEnd, e);
  if (negativeExponent) e = -e;

  if (x >= 1e-6 && x < 1e21) {
    if (e >= 0) {
      if (n <= e + 1) {
        std::memcpy(p, digits, static_cast<std::size_t>(n));
        p += n;
        std::memset(p, '0', static_cast<std::size_t>(e + 1 - n));
        return p + (e + 1 - n);
      }
      std::memcpy(p, digits, static_cast<std::size_t>(e + 1));
      p += e + 1;
      *p++ = '.';
      std::memcpy(p, digits + e + 1, static_cast<std::size_t>(n - e - 1));
      return p + (n - e - 1);
    }
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', static_cast<std::size_t>(-e - 1));
    p += -e - 1;
    std::memcpy(p, digits, static_cast<std::size_t>(n));
    return p + n;
  }
  *p++ = digits[0];
  if (n > 1) {
    *p++ = '.';
    std::memcpy(p, digits + 1, static_cast<std::size_t>(n - 1));
    p += n - 1;
  }
  *p++ = 'e';
  *p++ = e < 0 ? '-' : '+';
  return writeUnsigned(p, static_cast<std::uint64_t>(e < 0 ? -e : e));
}

// Writes the number held by node n.
// REQUIRES: 32 bytes of room.
inline void writeNumber(sink& o, const jsonNode& n) {
  if (n.flags & kExactInt) {
    auto v = static_cast<std::int64_t>(n.bits());
    std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    if (magnitude <= static_cast<std::uint64_t>(kTwoTo53)) {
      if (v < 0) *o.p++ = '-';
      o.p = writeUnsigned(o.p, magnitude);
      return;
    }
    o.p = writeDouble(o.p, static_cast<double>(v));
    return;
  }
  o.p = writeDouble(o.p, std::bit_cast<double>(n.bits()));
}

// ---------------------------------------------------------------------------
// Values.

// Room that the canonical writer makes before each step: enough for a comma,
// a short key with its colon and quotes, and a number or short string.
constexpr std::size_t kStepRoom = 64;

// Writes the string text of the string node at `at`. Its store may be read
// past the string's end.
inline void writeStringAt(sink& o, const jsonDoc& d, std::size_t at) {
  const jsonNode& n = d.nodes[at];
  const std::string& store = (n.flags & kInExtra) ? d.extra : d.source;
  writeString(o, store.data() + n.word, n.size, store.data() + store.size(), false);
}

inline std::size_t spanAt(const jsonNode* nodes, std::size_t at) {
  const jsonNode& n = nodes[at];
  return (n.kind == jsonKind::array || n.kind == jsonKind::object) ? n.word : 1;
}

// Writes a scalar, or an empty container that spans one node.
// REQUIRES: kStepRoom bytes of room.
inline void writeScalar(sink& o, const jsonDoc& d, std::size_t at) {
  const jsonNode& n = d.nodes[at];
  switch (n.kind) {
    case jsonKind::null:
      std::memcpy(o.p, "null", 4);
      o.p += 4;
      break;
    case jsonKind::boolean:
      if (n.word != 0) {
        std::memcpy(o.p, "true", 4);
        o.p += 4;
      } else {
        std::memcpy(o.p, "false", 5);
        o.p += 5;
      }
      break;
    case jsonKind::number:
      writeNumber(o, n);
      break;
    case jsonKind::string:
      writeStringAt(o, d, at);
      break;
    // Containers come here only as members of a flat object, where every
    // member spans one node, so they are empty.
    case jsonKind::array:
      std::memcpy(o.p, "[]", 2);
      o.p += 2;
      break;
    case jsonKind::object:
      std::memcpy(o.p, "{}", 2);
      o.p += 2;
      break;
  }
}

// One open container of the canonical writer.
struct frame {
  std::size_t next;  // array or key-ordered object: tape index of the next element
                     // or key; other objects: index into `order` of the next member
  std::size_t end;   // end of the same range
  std::size_t orderFrom;  // other objects: where their members start in `order`
  enum : std::uint8_t { array, tapeObject, sortedObject } how;
};

// Writes a key and its colon; a long key may leave less than kStepRoom bytes
// of room. REQUIRES: kStepRoom bytes of room.
inline void writeKey(sink& o, const jsonDoc& d, std::size_t at) {
  writeStringAt(o, d, at);
  putByte(o, ':');
}

// Writes the object at `at` whose members are all scalars or empty containers
// and none was replaced, so each spans one node: no frame is needed. Sorted in
// a local array when small, else on the shared scratch `order`.
// REQUIRES: kStepRoom bytes of room.
void writeFlatObject(sink& o, const jsonDoc& d, std::size_t at, std::vector<memberKey>& order) {
  const jsonNode& n = d.nodes[at];
  std::size_t end = at + n.word;
  *o.p++ = '{';
  if (n.flags & kSortedKeys) {
    for (std::size_t k = at + 1; k < end; k += 2) {
      room(o, kStepRoom);
      if (k != at + 1) *o.p++ = ',';
      writeKey(o, d, k);
      room(o, kStepRoom);  // a long key may have used it up
      writeScalar(o, d, k + 1);
    }
  } else {
    memberKey local[16];
    std::size_t from = order.size();
    memberKey* lo = local;
    if (n.size > 16) {
      order.resize(from + n.size);
      lo = order.data() + from;
    }
    memberKey* hi = lo;
    for (std::size_t k = at + 1; k < end; k += 2) *hi++ = memberKeyAt(d, k);
    sortKeys(lo, hi, keyLess);
    for (memberKey* m = lo; m < hi; ++m) {
      room(o, kStepRoom);
      if (m != lo) *o.p++ = ',';
      writeKey(o, d, m->at);
      room(o, kStepRoom);
      writeScalar(o, d, m->at + 1);
    }
    order.resize(from);
  }
  room(o, 1);
  *o.p++ = '}';
}

void writeCanonicalTo(sink& o, jsonValue v) {
  const jsonDoc& d = *v.doc;
  const jsonNode* nodes = d.nodes.data();
  std::vector<frame> stack;
  std::vector<memberKey> order;
  auto skipDead = [nodes](std::size_t at, std::size_t end) {
    while (at < end && (nodes[at].flags & kDeadMember)) at += 1 + spanAt(nodes, at + 1);
    return at;
  };

  std::size_t i = v.at;  // the value to write next
  for (;;) {
    room(o, kStepRoom);
    const jsonNode& n = nodes[i];
    if (n.kind == jsonKind::array) {
      if (n.size == 0) {
        std::memcpy(o.p, "[]", 2);
        o.p += 2;
      } else {
        *o.p++ = '[';
        stack.push_back(frame{i + 1 + spanAt(nodes, i + 1), i + n.word, 0, frame::array});
        ++i;
        continue;
      }
    } else if (n.kind == jsonKind::object) {
      std::size_t end = i + n.word;
      std::size_t first = skipDead(i + 1, end);
      if (first == end) {
        std::memcpy(o.p, "{}", 2);
        o.p += 2;
      } else if (n.word == 1 + 2 * std::size_t{n.size}) {
        // Only scalar members and none replaced (the common row): no frame needed.
        writeFlatObject(o, d, i, order);
      } else if (n.flags & kSortedKeys) {
        *o.p++ = '{';
        writeKey(o, d, first);
        stack.push_back(frame{first + 1 + spanAt(nodes, first + 1), end, 0, frame::tapeObject});
        i = first + 1;
        continue;
      } else {
        std::size_t from = order.size();
        for (std::size_t k = first; k < end; k = skipDead(k + 1 + spanAt(nodes, k + 1), end))
          order.push_back(memberKeyAt(d, k));
        sortKeys(order.data() + from, order.data() + order.size(), keyLess);
        *o.p++ = '{';
        writeKey(o, d, order[from].at);
        i = order[from].at + 1;
        stack.push_back(frame{from + 1, order.size(), from, frame::sortedObject});
        continue;
      }
    } else {
      writeScalar(o, d, i);
    }

    // The value at i is complete: move on to the next sibling, closing every
    // container that has none left.
    for (;;) {
      if (stack.empty()) return;
      room(o, kStepRoom);
      frame& f = stack.back();
      if (f.how == frame::array) {
        if (f.next < f.end) {
          *o.p++ = ',';
          i = f.next;
          f.next += spanAt(nodes, i);
          break;
        }
        *o.p++ = ']';
      } else if (f.how == frame::tapeObject) {
        f.next = skipDead(f.next, f.end);
        if (f.next < f.end) {
          *o.p++ = ',';
          writeKey(o, d, f.next);
          i = f.next + 1;
          f.next = i + spanAt(nodes, i);
          break;
        }
        *o.p++ = '}';
      } else {
        if (f.next < f.end) {
          *o.p++ = ',';
          std::size_t key = order[f.next++].at;
          writeKey(o, d, key);
          i = key + 1;
          break;
        }
        *o.p++ = '}';
        order.resize(f.orderFrom);
      }
      stack.pop_back();
    }
  }
}

}  // namespace

void writeJSONString(std::string& out, std::string_view s, bool escapeHtml) {
  sink o = stringSink(out, s.size() + 2);
  writeString(o, s.data(), s.size(), s.data() + s.size(), escapeHtml);
  finishString(o);
}

void writeNumberText(std::string& out, double x) {
  sink o = stringSink(out, 32);
  o.p = writeDouble(o.p, x);
  finishString(o);
}

void writeJSONScalar(std::string& out, jsonValue v) {
  sink o = stringSink(out, kStepRoom);
  writeScalar(o, *v.doc, v.at);
  finishString(o);
}

void writeCanonical(std::string& out, jsonValue v) {
  sink o = stringSink(out, 256);
  writeCanonicalTo(o, v);
  finishString(o);
}

std::string canonical(jsonValue v) {
  std::string out;
  writeCanonical(out, v);
  return out;
}

std::string payloadDigest(jsonValue payload) {
  sha256StreamPtr hash = newSha256();
  std::unique_ptr<char[]> buffer(new char[kHashChunk]);
  sink o{buffer.get(), buffer.get() + kHashChunk, buffer.get(), nullptr, hash.get()};
  writeCanonicalTo(o, payload);
  flushHash(o);
  return sha256FinishHex(*hash);
}

}  // namespace witness

#include "witness/core/json/json_string_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "witness/core/json/json_token_rules.h"
#include "witness/core/json/json_writer.h"

namespace witness {
namespace {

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

// Index of the first byte in [i, n) of s that is not copied as it is, or n.
// Bytes up to `limit` may be read (never written) beyond n.
inline std::size_t skipPlain(const unsigned char* s, std::size_t i, std::size_t n,
                             const unsigned char* limit, bool escapeHtml) {
  if (!escapeHtml) {
    while (i < n && limit - (s + i) >= 16) {
      unsigned m = attentionMask(s + i);
      if (m != 0) return std::min(n, i + static_cast<std::size_t>(std::countr_zero(m)));
      i += 16;
    }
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
  if (const char letter = shortEscapeLetter(c); letter != 0) {
    p[1] = letter;
    o.p += 2;
    return;
  }
  p[1] = 'u';
  p[2] = '0';
  p[3] = '0';
  p[4] = kHex[c >> 4];
  p[5] = kHex[c & 15];
  o.p += 6;
}

}  // namespace

void writeStringSlow(sink& o, const char* text, std::size_t n,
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
    if (len == 3 && isLineSeparator(s + i)) {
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

namespace {

// Whether a byte makes a text go through the writer, without and with escapeHtml.
constexpr std::array<std::array<std::uint8_t, 256>, 2> kNeedsWriter = [] {
  std::array<std::array<std::uint8_t, 256>, 2> t{};
  for (int c = 0; c < 256; ++c) {
    t[0][c] = kByteClass[c] == kEscape || kByteClass[c] == kMultiByte;
    t[1][c] = kByteClass[c] != kCopy;
  }
  return t;
}();

// Texts up to this long are looked at whole before the writer is set up.
constexpr std::size_t kQuickBytes = 256;

// True when no byte of s would be escaped or checked by the writer.
bool needsNoWriter(std::string_view s, bool escapeHtml) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    using namespace simd;
    const bytes16 b = load16(p + i);
    bytes16 stop = attentionBytes(b);
    if (escapeHtml)
      stop = stop | (equal(b, splat16('<')) | (equal(b, splat16('>')) | equal(b, splat16('&'))));
    if (lanes(stop) != 0) return false;
  }
  const auto& needs = kNeedsWriter[escapeHtml ? 1 : 0];
  std::uint8_t any = 0;
  for (; i < n; ++i) any |= needs[p[i]];
  return any == 0;
}

}  // namespace

void writeJSONString(std::string& out, std::string_view s, bool escapeHtml) {
  // A short text with no byte to escape or check, as days, chain values and
  // names usually are, goes between quotes as it stands.
  if (s.size() <= kQuickBytes && needsNoWriter(s, escapeHtml)) {
    out += '"';
    out += s;
    out += '"';
    return;
  }
  sink o = stringSink(out, s.size() + 2);
  writeString(o, s.data(), s.size(), s.data() + s.size(), escapeHtml);
  finishString(o);
}

}  // namespace witness

// The string text of the JSON writers: a string quoted and escaped as
// writeJSONString (json_writer.h) describes, written to a sink.
// Pure: no I/O. Internal to witness/core: the short-string fast path is inline.
#pragma once

#include <cstddef>

#include "witness/core/json/json_bytes.h"
#include "witness/core/json/json_sink.h"

namespace witness {

// Writes the string text of [text, text + n), any length, any bytes. Bytes up
// to `limit` may be read (never written) beyond the text.
[[gnu::noinline]] void writeStringSlow(sink& o, const char* text, std::size_t n,
                                       const char* limit, bool escapeHtml);

// As writeStringSlow, with the common case inline: a short text that needs no
// escapes is copied 16 bytes at once.
inline void writeString(sink& o, const char* text, std::size_t n, const char* limit,
                        bool escapeHtml) {
  if (!escapeHtml && n <= 16 && limit - text >= 16) {
    const simd::bytes16 b = simd::load16(text);
    if ((simd::lanes(attentionBytes(b)) & ((1u << n) - 1)) == 0) {
      room(o, 18);
      o.p[0] = '"';
      simd::store16(o.p + 1, b);
      o.p[n + 1] = '"';
      o.p += n + 2;
      return;
    }
  }
  writeStringSlow(o, text, n, limit, escapeHtml);
}

}  // namespace witness

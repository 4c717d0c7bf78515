// The reading position of the JSON reader: the text, the next byte to read,
// and the fault found so far, with the whitespace skip that every token step
// takes. Pure: no I/O. Internal to witness/core: everything here is inline.
#pragma once

#include <bit>
#include <string>
#include <string_view>

#include "witness/core/json/json_bytes.h"
#include "witness/core/json/json_token_rules.h"

namespace witness {

// The text [begin, end), read up to p. `error` holds the fault once a step
// has failed; nothing is read after that.
struct jsonCursor {
  const char* begin;
  const char* p;
  const char* end;
  std::string error;

  std::string offset(const char* q) const { return std::to_string(q - begin); }

  // Records a syntax fault at q and returns false; a fault at the end of the
  // text is a truncation, whatever `what` says.
  bool fail(const char* q, std::string_view what) {
    if (q >= end) {
      error = "unexpected end of input at byte " + offset(end);
    } else {
      error = "invalid JSON at byte " + offset(q) + ": ";
      error += what;
    }
    return false;
  }

  // Moves p past any JSON whitespace.
  void skipSpace() {
    if (p == end || !isJSONSpace(*p)) return;  // the usual case in compact text
    // Indentation comes in runs: skip 16 bytes at a time.
    using namespace simd;
    const bytes16 space = splat16(' '), lf = splat16('\n'), cr = splat16('\r'), tab = splat16('\t');
    while (end - p >= 16) {
      const bytes16 b = load16(p);
      const bytes16 m = (equal(b, space) | equal(b, lf)) | (equal(b, cr) | equal(b, tab));
      if (unsigned other = ~lanes(m) & 0xFFFFu; other != 0) {
        p += std::countr_zero(other);
        return;
      }
      p += 16;
    }
    while (p < end && isJSONSpace(*p)) ++p;
  }
};

}  // namespace witness

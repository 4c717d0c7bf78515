// The reading position of the JSON reader: the text, the next byte to read,
// and the fault found so far, with the whitespace skip that every token step
// takes. Pure: no I/O. Internal to witness/core: everything here is inline.
#pragma once

#include <bit>
#include <string>
#include <string_view>

#include "witness/core/json/json_bytes.h"

namespace witness {

inline bool isJSONDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isJSONSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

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
    while (p < end && isJSONSpace(*p)) ++p;
  }
};

}  // namespace witness

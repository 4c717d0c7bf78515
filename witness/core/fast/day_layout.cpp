#include "witness/core/fast/day_layout.h"

#include <bit>
#include <cstdint>

#include "witness/core/json/json_token_rules.h"
#include "witness/core/fast/simd16.h"

// The pass goes sixteen bytes at a time: within a string only its quotes and
// backslashes matter, outside strings only quotes and the bytes , [ ] { }.

namespace witness {
namespace {

// Lanes of the bytes , [ ] { }: '[' and ']' are '{' and '}' with bit 5
// clear, and no other byte gives '{' or '}' with bit 5 set.
inline unsigned structuralLanes(simd::bytes16 b) {
  using namespace simd;
  const bytes16 folded = b | splat16(0x20);
  return lanes(equal(folded, splat16('{')) | equal(folded, splat16('}')) |
               equal(b, splat16(',')));
}

laidOutArray& activeArray(layoutScan& s) {
  return s.Active == layoutScan::recordArray ? s.Out.Arrays.back()
                                             : s.Out.Objects.back().Arrays.back();
}

void startArray(layoutScan& s, std::size_t i, decltype(layoutScan::Active) which) {
  s.Active = which;
  s.ArrayDepth = s.Open.size();
  s.Commas = 0;
  s.RunFrom = i + 1;
  s.RunFirst = 0;
}

// A container opens at i with bracket c.
void opened(layoutScan& s, std::size_t i, char c) {
  s.Open.push_back(c);
  const std::size_t depth = s.Open.size();
  if (depth > s.Out.Depth) s.Out.Depth = depth;
  if (depth == 2) {
    if (c == '{') {
      s.Out.Objects.push_back({i, 0, {}});
    } else {
      s.Out.Arrays.push_back({i, 0, 0, {}});
      startArray(s, i, layoutScan::recordArray);
    }
  } else if (depth == 3 && c == '[' && s.Open[1] == '{') {
    s.Out.Objects.back().Arrays.push_back({i, 0, 0, {}});
    startArray(s, i, layoutScan::objectArray);
  }
}

// A ',' at i between the elements of the array being laid out: the run ends
// after it once it holds ChunkBytes.
void comma(layoutScan& s, std::size_t i) {
  ++s.Commas;
  if (i + 1 - s.RunFrom < s.ChunkBytes) return;
  activeArray(s).Runs.push_back({s.RunFrom, i + 1, s.RunFirst});
  s.RunFrom = i + 1;
  s.RunFirst = s.Commas;  // an element before each comma
}

// The array being laid out closes at i.
void closeArray(layoutScan& s, std::string_view text, std::size_t i) {
  laidOutArray& a = activeArray(s);
  a.Close = i;
  std::size_t first = a.Open + 1;
  while (first < i && isJSONSpace(text[first])) ++first;
  if (first < i || s.Commas > 0) {
    a.Count = s.Commas + 1;
    a.Runs.push_back({s.RunFrom, i, s.RunFirst});
  }
  s.Active = layoutScan::none;
}

// The byte c at i, outside strings, one of , [ ] { }.
void structural(layoutScan& s, std::string_view text, std::size_t i, char c) {
  if (c == ',') {
    if (s.Active != layoutScan::none && s.Open.size() == s.ArrayDepth) comma(s, i);
    return;
  }
  if (c == '[' || c == '{') return opened(s, i, c);
  if (s.Open.back() != (c == ']' ? '[' : '{')) {
    s.Failed = true;
    return;
  }
  const std::size_t depth = s.Open.size();
  if (s.Active != layoutScan::none && depth == s.ArrayDepth) closeArray(s, text, i);
  if (depth == 2 && c == '}') s.Out.Objects.back().Close = i;
  s.Open.pop_back();
  if (s.Open.empty()) {
    s.Out.Close = i;
    s.Done = true;
  }
}

// Passes the bytes [s.At, end) of text: sixteen at a time where they are
// there, and one at a time only when `last`.
void pass(layoutScan& s, std::string_view text, std::size_t end, bool last) {
  const char* p = text.data();
  std::size_t i = s.At;
  if (!s.Started) {
    while (i < end && isJSONSpace(p[i])) ++i;
    if (i == end) {
      s.At = i;
      if (last) s.Failed = true;
      return;
    }
    if (p[i] != '{') {
      s.Failed = true;
      return;
    }
    s.Started = true;
    s.Out.Open = i;
    s.Out.Depth = 1;
    s.Open.push_back('{');
    ++i;
  }
  using namespace simd;
  while (!s.Failed && !s.Done && i + 16 <= end) {
    const bytes16 b = load16(p + i);
    const unsigned quotes = lanes(equal(b, splat16('"')));
    const unsigned escapes = lanes(equal(b, splat16('\\')));
    const unsigned marks = structuralLanes(b);
    unsigned m = s.InString ? quotes | escapes : quotes | marks;
    if (s.EscapeNext) {
      m &= ~1u;  // the first byte is escaped
      s.EscapeNext = false;
    }
    while (m != 0 && !s.Failed && !s.Done) {
      const unsigned k = static_cast<unsigned>(std::countr_zero(m));
      m &= m - 1;
      const unsigned after = k == 15 ? 0 : ~0u << (k + 1);
      const char c = p[i + k];
      if (s.InString) {
        if (c == '\\') {
          if (k == 15) {
            s.EscapeNext = true;
          } else {
            m &= ~(1u << (k + 1));
          }
        } else {
          s.InString = false;
          m = (quotes | marks) & after;
        }
      } else if (c == '"') {
        s.InString = true;
        m = (quotes | escapes) & after;
      } else {
        structural(s, text, i + k, c);
      }
    }
    if (s.Done) {
      s.At = s.Out.Close + 1;
      return;
    }
    i += 16;
  }
  for (; last && !s.Failed && !s.Done && i < end; ++i) {
    const char c = p[i];
    if (s.EscapeNext) {
      s.EscapeNext = false;
    } else if (s.InString) {
      if (c == '\\') s.EscapeNext = true;
      if (c == '"') s.InString = false;
    } else if (c == '"') {
      s.InString = true;
    } else if (c == ',' || c == '[' || c == ']' || c == '{' || c == '}') {
      structural(s, text, i, c);
    }
  }
  s.At = i;
}

}  // namespace

void layoutMore(layoutScan& s, std::string_view received) {
  if (s.Failed || s.Done || received.size() <= s.At) return;
  pass(s, received, received.size(), false);
}

std::optional<dayLayout> finishLayout(layoutScan& s, std::string_view text) {
  if (!s.Failed && !s.Done) pass(s, text, text.size(), true);
  if (s.Failed || !s.Done) return std::nullopt;
  return std::move(s.Out);
}

std::optional<dayLayout> layoutDay(std::string_view text, std::size_t chunkBytes) {
  layoutScan s;
  s.ChunkBytes = chunkBytes;
  return finishLayout(s, text);
}

}  // namespace witness

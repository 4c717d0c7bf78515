#include "witness/core/day_layout.h"

#include <array>
#include <cstdint>

#include "witness/core/json/json_cursor.h"

namespace witness {
namespace {

// The bytes the pass stops at outside strings; every other byte is passed over.
constexpr std::array<bool, 256> kStructural = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {'"', ',', '[', ']', '{', '}'}) t[c] = true;
  return t;
}();

// The pass over the text: the containers open, and the array whose elements
// are being laid out, if any.
struct layoutPass {
  std::string_view text;
  std::size_t chunkBytes;
  dayLayout out;
  std::vector<char> open;           // the brackets of the containers open, outermost first
  laidOutArray* array = nullptr;    // the array being laid out
  std::size_t arrayDepth = 0;       // how many containers are open inside it (it included)
  std::size_t commas = 0;           // its commas between elements so far
  std::size_t runFrom = 0;          // where its current run starts
  std::size_t runFirst = 0;         // the elements before that run

  // A container opens at i with bracket c.
  void opened(std::size_t i, char c) {
    open.push_back(c);
    const std::size_t depth = open.size();
    if (depth > out.Depth) out.Depth = depth;
    if (depth == 2) {
      if (c == '{') {
        out.Objects.push_back({i, 0, {}});
      } else {
        out.Arrays.push_back({i, 0, 0, {}});
        startArray(out.Arrays.back(), i);
      }
    } else if (depth == 3 && c == '[' && open[1] == '{') {
      laidOutObject& o = out.Objects.back();
      o.Arrays.push_back({i, 0, 0, {}});
      startArray(o.Arrays.back(), i);
    }
  }

  void startArray(laidOutArray& a, std::size_t i) {
    array = &a;
    arrayDepth = open.size();
    commas = 0;
    runFrom = i + 1;
    runFirst = 0;
  }

  // A ',' at i between the elements of the array being laid out: the run
  // ends after it once it holds chunkBytes.
  void comma(std::size_t i) {
    ++commas;
    if (i + 1 - runFrom < chunkBytes) return;
    array->Runs.push_back({runFrom, i + 1, runFirst});
    runFrom = i + 1;
    runFirst = commas;  // an element before each comma
  }

  // The array being laid out closes at i.
  void closeArray(std::size_t i) {
    laidOutArray& a = *array;
    a.Close = i;
    std::size_t first = a.Open + 1;
    while (first < i && isJSONSpace(text[first])) ++first;
    if (first < i || commas > 0) {
      a.Count = commas + 1;
      a.Runs.push_back({runFrom, i, runFirst});
    }
    array = nullptr;
  }
};

}  // namespace

std::optional<dayLayout> layoutDay(std::string_view body, std::size_t chunkBytes) {
  layoutPass p{body, chunkBytes, {}, {}, nullptr, 0, 0, 0, 0};
  const char* s = body.data();
  const std::size_t n = body.size();
  std::size_t i = 0;
  while (i < n && isJSONSpace(s[i])) ++i;
  if (i == n || s[i] != '{') return std::nullopt;
  p.out.Open = i;
  p.open.push_back('{');
  p.out.Depth = 1;
  for (++i; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (!kStructural[c]) continue;
    switch (c) {
      case '"':
        // To the closing quote: a backslash takes the byte after it along.
        for (++i; i < n && s[i] != '"'; ++i)
          if (s[i] == '\\') ++i;
        if (i >= n) return std::nullopt;
        break;
      case ',':
        if (p.array != nullptr && p.open.size() == p.arrayDepth) p.comma(i);
        break;
      case '[':
      case '{':
        p.opened(i, static_cast<char>(c));
        break;
      default: {  // ']' or '}'
        const char want = c == ']' ? '[' : '{';
        if (p.open.back() != want) return std::nullopt;
        const std::size_t depth = p.open.size();
        if (p.array != nullptr && depth == p.arrayDepth) p.closeArray(i);
        if (depth == 2 && c == '}') p.out.Objects.back().Close = i;
        p.open.pop_back();
        if (p.open.empty()) {
          p.out.Close = i;
          return std::move(p.out);
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace witness

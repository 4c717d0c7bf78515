#include "witness/core/fast/text_arena.h"

#include <algorithm>
#include <cstring>

namespace witness {

std::string_view textArena::keep(std::string_view s) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  if (s.empty()) return {};
  if (room - used < s.size()) {
    // A text longer than a block gets a block of its own size.
    room = std::max(kBlock, s.size());
    blocks.push_back(std::make_unique_for_overwrite<char[]>(room));
    used = 0;
  }
  char* at = blocks.back().get() + used;
  std::memcpy(at, s.data(), s.size());
  used += s.size();
  return std::string_view(at, s.size());
}

}  // namespace witness

// Texts kept side by side in large blocks that never move, so views of them
// stay valid for as long as the arena lives. Used to hold a listing of many
// thousands of short texts without one heap block per text. Pure: no I/O.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace witness {

struct textArena {
  std::vector<std::unique_ptr<char[]>> blocks;
  std::size_t used = 0;  // bytes used in the last block
  std::size_t room = 0;  // bytes of the last block

  // Copies s into the arena and returns the view of the copy.
  std::string_view keep(std::string_view s);
};

}  // namespace witness

#include "witness/core/fast/utf8_chunk.h"

namespace witness {

std::size_t utf8ChunkLength(std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) return bytes.size();
  // A UTF-8 sequence has at most three continuation bytes; looking further
  // back only matters for bytes that are not UTF-8.
  for (std::size_t n = limit; n > 0 && limit - n <= 3; --n) {
    if ((static_cast<unsigned char>(bytes[n]) & 0xc0) != 0x80) return n;
  }
  return limit;
}

}  // namespace witness

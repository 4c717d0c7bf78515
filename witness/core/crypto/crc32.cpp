#include "witness/core/crypto/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>

namespace witness {

std::uint32_t crc32Of(std::string_view bytes, std::uint32_t before) {
  // zlib takes at most an unsigned int of bytes a call.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  uLong c = before;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t n = std::min(bytes.size() - at, kPiece);
    c = crc32(c, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(n));
    at += n;
  }
  return static_cast<std::uint32_t>(c);
}

}  // namespace witness

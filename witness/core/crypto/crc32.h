// zlib's CRC-32, which guards the witness archive's records. Pure
// computation; the checksum itself comes from zlib, as the archive's
// compression does.
#pragma once

#include <cstdint>
#include <string_view>

namespace witness {

// The CRC-32 (ISO-HDLC, zlib's and gzip's) of bytes; with `before`, the CRC-32
// of the earlier bytes followed by these.
std::uint32_t crc32Of(std::string_view bytes, std::uint32_t before = 0);

}  // namespace witness

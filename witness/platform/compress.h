// Compression with zlib: a whole text in, a zlib stream (the archive's
// records) or a gzip file (large records in an evidence folder) out, and
// back. The same on every system.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace witness {

// The zlib stream of bytes at zlib's fastest level (ledger texts still shrink
// several times over, and a cycle that witnesses many days spends little on it).
std::string compressBytes(std::string_view bytes);

// The gzip file (RFC 1952) of bytes at zlib's fastest level: what any gzip
// reads.
std::string gzipBytes(std::string_view bytes);

// The bytes of a gzip file, at most maxBytes of them. Fails when it is
// damaged or cut short, its checksum is wrong, or it holds more.
std::expected<std::string, std::string> gunzipBytes(std::string_view gz, std::size_t maxBytes);

// The bytes of a zlib stream whose uncompressed size is `size`. Fails when the
// stream is damaged, its checksum is wrong or it holds another size.
std::expected<std::string, std::string> uncompressBytes(std::string_view stream, std::size_t size);

// zlib's CRC-32 of bytes; with `before`, the CRC-32 of the earlier bytes
// followed by these.
std::uint32_t crc32Of(std::string_view bytes, std::uint32_t before = 0);

}  // namespace witness

#include "witness/platform/compress.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace witness {
namespace {

// zlib counts in uInt; texts are fed in pieces of at most this many bytes.
constexpr std::size_t kPiece = std::size_t{1} << 30;
// Where a compressed stream's buffer starts.
constexpr std::size_t kFirstOut = std::size_t{256} << 10;

// The deflate stream of bytes at zlib's fastest level, wrapped as windowBits
// says: 15 a zlib stream, 15 + 16 a gzip file.
std::string deflateBytes(std::string_view bytes, int windowBits) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // The buffer starts small and doubles as the stream needs: a large text is
  // not matched by a buffer of its own size up front, and a text that
  // shrinks to little holds little.
  std::string out(std::min<std::size_t>(
                      kFirstOut,
                      deflateBound(&z, static_cast<uLong>(std::min(bytes.size(), kPiece))) + 64),
                  '\0');
  std::size_t in = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0 && in < bytes.size()) {
      std::size_t n = std::min(bytes.size() - in, kPiece);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + in));
      z.avail_in = static_cast<uInt>(n);
      in += n;
    }
    if (z.total_out + 65536 > out.size()) out.resize(out.size() * 2);
    std::size_t room = std::min(out.size() - z.total_out, kPiece);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
    z.avail_out = static_cast<uInt>(room);
    rc = deflate(&z, in == bytes.size() && z.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      deflateEnd(&z);
      return {};
    }
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  out.shrink_to_fit();
  return out;
}

}  // namespace

std::string compressBytes(std::string_view bytes) { return deflateBytes(bytes, 15); }

std::string gzipBytes(std::string_view bytes) { return deflateBytes(bytes, 15 + 16); }

std::expected<std::string, std::string> gunzipBytes(std::string_view gz, std::size_t maxBytes) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return std::unexpected(std::string("gzip: cannot start"));
  std::string out(std::min<std::size_t>(maxBytes, gz.size() * 4 + 65536), '\0');
  std::size_t in = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0 && in < gz.size()) {
      std::size_t n = std::min(gz.size() - in, kPiece);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data() + in));
      z.avail_in = static_cast<uInt>(n);
      in += n;
    }
    if (z.total_out == out.size()) {
      // One byte past the cap tells a text that holds more.
      if (out.size() > maxBytes) break;
      out.resize(std::min(out.size() * 2, maxBytes + 1));
    }
    z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
    z.avail_out = static_cast<uInt>(std::min(out.size() - z.total_out, kPiece));
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && in == gz.size()) rc = Z_DATA_ERROR;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      inflateEnd(&z);
      return std::unexpected(std::string("gzip: damaged"));
    }
  }
  const std::size_t produced = z.total_out;
  const bool ended = rc == Z_STREAM_END;
  inflateEnd(&z);
  if (!ended || produced > maxBytes)
    return std::unexpected("gzip: holds more than " + std::to_string(maxBytes) + " bytes");
  out.resize(produced);
  return out;
}

std::expected<std::string, std::string> uncompressBytes(std::string_view stream, std::size_t size) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::unexpected(std::string("zlib: cannot start"));
  std::string out(size, '\0');
  std::size_t in = 0, produced = 0;
  int rc = Z_OK;
  char spare = 0;  // where output beyond `size` would go: its arrival is a fault
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0 && in < stream.size()) {
      std::size_t n = std::min(stream.size() - in, kPiece);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + in));
      z.avail_in = static_cast<uInt>(n);
      in += n;
    }
    // With all expected bytes out, inflate may still have to read the end of the stream and its
    // checksum, so it gets one spare byte of room.
    bool full = produced == size;
    z.next_out = reinterpret_cast<Bytef*>(full ? &spare : out.data() + produced);
    z.avail_out = full ? 1u : static_cast<uInt>(std::min(size - produced, kPiece));
    uInt before = z.avail_out;
    rc = inflate(&z, Z_NO_FLUSH);
    std::size_t got = before - z.avail_out;
    if (full && got > 0) rc = Z_DATA_ERROR;
    produced += full ? 0 : got;
    // No progress with all input used up means the stream was cut short; without this the loop
    // would not end.
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && in == stream.size()) rc = Z_DATA_ERROR;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      inflateEnd(&z);
      return std::unexpected(std::string("zlib: damaged stream"));
    }
  }
  inflateEnd(&z);
  // Catches a valid stream that ends early, such as 90 bytes where 100 were expected.
  if (produced != size) return std::unexpected(std::string("zlib: wrong size"));
  return out;
}

std::uint32_t crc32Of(std::string_view bytes, std::uint32_t before) {
  // Each piece continues from the previous result, so empty input returns before unchanged.
  uLong c = before;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t n = std::min(bytes.size() - at, kPiece);
    c = crc32(c, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(n));
    at += n;
  }
  return static_cast<std::uint32_t>(c);
}

}  // namespace witness

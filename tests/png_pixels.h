// Reading the pixels of a PNG file that a browser wrote, so that a test can
// tell what a page shows: 8-bit RGB or RGBA, not interlaced (what Chromium's
// screenshots are), through zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace witness::e2e {

struct pngImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, row after row

  // How many pixels lie within tolerance of the colour, on each channel.
  std::size_t count(std::uint8_t r, std::uint8_t g, std::uint8_t b, int tolerance = 8) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
      if (std::abs(rgb[i] - r) <= tolerance && std::abs(rgb[i + 1] - g) <= tolerance &&
          std::abs(rgb[i + 2] - b) <= tolerance)
        ++n;
    return n;
  }
};

inline std::uint32_t bigEndian32(std::string_view s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

// The image in bytes, or nothing when they are not a PNG of the form above.
inline std::optional<pngImage> readPng(std::string_view bytes) {
  if (bytes.size() < 8 || bytes.substr(0, 8) != "\x89PNG\r\n\x1a\n") return std::nullopt;
  pngImage img;
  int channels = 0;
  std::string packed;
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t n = bigEndian32(bytes, at);
    const std::string_view type = bytes.substr(at + 4, 4);
    if (at + 12 + n > bytes.size()) return std::nullopt;
    const std::string_view data = bytes.substr(at + 8, n);
    if (type == "IHDR") {
      img.width = bigEndian32(data, 0);
      img.height = bigEndian32(data, 4);
      if (data[8] != 8 || data[12] != 0) return std::nullopt;  // 8 bits, not interlaced
      channels = data[9] == 2 ? 3 : data[9] == 6 ? 4 : 0;
      if (channels == 0) return std::nullopt;
    } else if (type == "IDAT") {
      packed += data;
    }
    at += 12 + n;
  }
  const std::size_t stride = std::size_t(img.width) * channels;
  std::vector<std::uint8_t> raw((stride + 1) * img.height);
  uLongf rawSize = raw.size();
  if (channels == 0 || uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(packed.data()),
                                  packed.size()) != Z_OK ||
      rawSize != raw.size())
    return std::nullopt;
  std::vector<std::uint8_t> prev(stride, 0), cur(stride);
  img.rgb.reserve(std::size_t(img.width) * img.height * 3);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    const std::uint8_t* line = raw.data() + y * (stride + 1);
    const int filter = line[0];
    for (std::size_t x = 0; x < stride; ++x) {
      const int a = x >= std::size_t(channels) ? cur[x - channels] : 0;
      const int b = prev[x];
      const int c = x >= std::size_t(channels) ? prev[x - channels] : 0;
      int predictor = 0;
      switch (filter) {
        case 0: predictor = 0; break;
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: return std::nullopt;
      }
      cur[x] = static_cast<std::uint8_t>(line[1 + x] + predictor);
    }
    for (std::size_t x = 0; x < stride; x += channels)
      img.rgb.insert(img.rgb.end(), {cur[x], cur[x + 1], cur[x + 2]});
    prev.swap(cur);
  }
  return img;
}

}  // namespace witness::e2e

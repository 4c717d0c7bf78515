// Member names and nested arrays and objects of canonical text
// (canonical_values.h); texts, values and numbers are in canonical_row.cpp.

#include "witness/core/fast/canonical_values.h"

#include <bit>
#include <cstring>

#include "witness/core/json/json_bytes.h"

namespace witness {
namespace {

// True when the name [b, b + bn) comes after [a, a + an) in byte order.
// Names mostly differ in their first byte.
inline bool ascends(const char* a, std::size_t an, const char* b, std::size_t bn) {
  const std::size_t n = an < bn ? an : bn;
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return an < bn;
}

// The first n bytes at p, up to eight, as a big-endian number, zero-padded.
// REQUIRES: eight bytes can be read at p.
std::uint64_t bigEndianPrefix(const char* p, std::size_t n) {
  std::uint64_t v = std::byteswap(loadWord8(p));
  return n >= 8 ? v : n == 0 ? 0 : v & (~std::uint64_t{0} << (64 - 8 * n));
}

nameKey nameKeyOf(std::string_view name) {
  char padded[16] = {};
  const std::size_t n = name.size() < 16 ? name.size() : 16;
  std::memcpy(padded, name.data(), n);
  return {bigEndianPrefix(padded, n), n > 8 ? bigEndianPrefix(padded + 8, n - 8) : 0};
}

}  // namespace

namespace canonicalValuesDetail {

const char* canonicalContainerEnd(const char* v, const char* end, int depth) {
  if (depth >= kMaxPlainNesting || end - v < 2) return nullptr;
  const char close = *v == '{' ? '}' : ']';
  const char* q = v + 1;
  if (*q == close) return q + 1;
  nameKey prev, key;
  std::string_view prevName, name;
  for (bool first = true;; first = false) {
    if (close == '}') {
      if (q >= end || *q != '"') return nullptr;
      q = plainNameEnd(q, end, key, name);
      if (q == nullptr || (!first && !nameAfter(prev, prevName, key, name))) return nullptr;
      prev = key;
      prevName = name;
    }
    q = q < end ? canonicalValueEnd(q, end, depth + 1) : nullptr;
    if (q == nullptr || q >= end) return nullptr;
    if (*q == close) return q + 1;
    if (*q != ',') return nullptr;
    ++q;
  }
}

}  // namespace canonicalValuesDetail

const char* plainNameEnd(const char* p, const char* end, nameKey& key, std::string_view& name) {
  const char* q = scanAttention(p + 1, end);
  if (end - q < 2 || *q != '"' || q[1] != ':') return nullptr;
  name = std::string_view(p + 1, static_cast<std::size_t>(q - p - 1));
  key = nameKeyOf(name);
  return q + 2;
}

bool nameAfter(const nameKey& prev, std::string_view prevName, const nameKey& key,
               std::string_view name) {
  if (prev < key) return true;
  if (!(prev == key) || (prevName.size() <= 16 && name.size() <= 16)) return false;
  return ascends(prevName.data(), prevName.size(), name.data(), name.size());
}

}  // namespace witness

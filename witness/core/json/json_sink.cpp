/*
 * These are the slow paths behind the inline writers, reached when the free region is too short.
 */
#include "witness/core/json/json_sink.h"

#include <algorithm>

namespace witness {

sink stringSink(std::string& out, std::size_t expect) {
  std::size_t used = out.size();
  out.resize(used + std::max<std::size_t>(expect, 64));
  return sink{out.data() + used, out.data() + out.size(), nullptr, &out, nullptr};
}

void flushHash(sink& o) {
  sha256Update(*o.hash, std::string_view(o.base, static_cast<std::size_t>(o.p - o.base)));
  o.p = o.base;
}

void makeRoom(sink& o, std::size_t n) {
  if (o.hash != nullptr) {
    flushHash(o);
    return;
  }
  std::string& s = *o.str;
  std::size_t used = static_cast<std::size_t>(o.p - s.data());
  // With 4096 bytes, 4000 used and n = 200, doubling wins and gives 8192. The resize may move the
  // characters, so p and end are rebuilt from the offset.
  s.resize(std::max({used + n, 2 * s.size(), std::size_t{4096}}));
  o.p = s.data() + used;
  o.end = s.data() + s.size();
}

void putLong(sink& o, const char* data, std::size_t n) {
  // Hashed directly to spare a copy, after the buffered bytes to keep their order.
  if (o.hash != nullptr && n >= kHashChunk / 2) {
    flushHash(o);
    sha256Update(*o.hash, std::string_view(data, n));
    return;
  }
  if (o.hash != nullptr) flushHash(o);
  else makeRoom(o, n);
  std::memcpy(o.p, data, n);
  o.p += n;
}

}  // namespace witness

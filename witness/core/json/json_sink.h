// The output of the JSON writers: text goes into a free region [p, end). When
// the region runs short a string sink grows its string, and a hash sink feeds
// its full buffer to the SHA-256 stream and starts again at the front.
// Pure: no I/O. Internal to witness/core: the fast paths are inline here.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "witness/core/crypto/digest.h"

namespace witness {

inline constexpr std::size_t kHashChunk = 64 * 1024;

struct sink {
  char* p = nullptr;
  char* end = nullptr;
  char* base = nullptr;          // hash sink: start of the buffer
  std::string* str = nullptr;    // string sink: the output, with spare room after p
  sha256Stream* hash = nullptr;  // hash sink: where full buffers go
};

// A sink appending to out, with room for about `expect` bytes to start with.
sink stringSink(std::string& out, std::size_t expect);

// Drops the spare room of a string sink.
inline void finishString(sink& o) { o.str->resize(static_cast<std::size_t>(o.p - o.str->data())); }

// Feeds the bytes of a hash sink's buffer to its stream and empties it.
void flushHash(sink& o);

// Makes room for n more bytes. For a hash sink n is at most kHashChunk.
[[gnu::noinline]] void makeRoom(sink& o, std::size_t n);

inline void room(sink& o, std::size_t n) {
  if (static_cast<std::size_t>(o.end - o.p) < n) makeRoom(o, n);
}

// Writes n bytes that do not fit the free region.
[[gnu::noinline]] void putLong(sink& o, const char* data, std::size_t n);

inline void put(sink& o, const char* data, std::size_t n) {
  if (static_cast<std::size_t>(o.end - o.p) >= n) {
    std::memcpy(o.p, data, n);
    o.p += n;
  } else {
    putLong(o, data, n);
  }
}

inline void putByte(sink& o, char c) {
  room(o, 1);
  *o.p++ = c;
}

}  // namespace witness

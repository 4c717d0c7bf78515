// A GET's body fed to a body watch as the HTTP client feeds it, for the tests
// of the threads that follow the receiving (the day scan, the archive's
// writing thread).
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <random>
#include <string>

#include "witness/platform/http.h"

namespace witness {

// Feeds body's first `upTo` bytes to watch as a GET does: in pieces of 1 to
// maxPiece bytes, into a buffer that starts small and moves to a place twice
// as large whenever it is full (the watch told first), then tells it the GET
// ended. The old place is scribbled on at once, and so is the last once the
// GET has ended, so a thread that read either would see other bytes.
// afterPiece, when given, runs after each piece is shown. Returns the body
// the GET hands back; sets moves to the number of moves.
inline std::string feedBody(const bodyWatch& watch, const std::string& body, std::size_t declared,
                            std::size_t upTo, unsigned seed, std::size_t maxPiece,
                            std::size_t* moves = nullptr,
                            const std::function<void()>& afterPiece = {}) {
  std::mt19937 rng(seed);
  std::string buf;
  buf.reserve(4096);
  for (std::size_t at = 0; at < upTo;) {
    const std::size_t n = std::min<std::size_t>(1 + rng() % maxPiece, upTo - at);
    if (n > buf.capacity() - buf.size()) {
      watch({}, declared);
      std::string bigger;
      bigger.reserve(2 * (buf.size() + n));
      bigger.append(buf);
      std::fill(buf.begin(), buf.end(), '#');
      buf.swap(bigger);
      if (moves != nullptr) ++*moves;
    }
    buf.append(body, at, n);
    at += n;
    watch(buf, declared);
    if (afterPiece) afterPiece();
  }
  watch({}, declared);
  std::string handed = buf;
  std::fill(buf.begin(), buf.end(), '#');
  return handed;
}

}  // namespace witness

#include "witness/platform/http_body.h"

#include <algorithm>
#include <cstdlib>
#include <string>

// The process is built without exceptions, so a std::string that cannot grow
// ends it; the memory for each growth is therefore tried first with malloc,
// which reports a refusal as a null pointer, and only then taken by the string.

namespace witness {
namespace {

// Called through a volatile pointer so that the compiler cannot drop the
// trial allocation as unused.
void* (*volatile tryAllocate)(std::size_t) = std::malloc;

}  // namespace

bool reserveBody(std::string& body, std::size_t extra, std::size_t limit) {
  const std::size_t need = body.size() + extra;
  if (need <= body.capacity()) return true;
  const std::size_t want = std::max(need, std::min(limit, body.capacity() * 2));
  // The new buffer is taken while the old one is still held, as the copy
  // below needs; +1 is the string's terminator.
  void* probe = tryAllocate(want + 1);
  if (probe == nullptr) return false;
  std::free(probe);
  // A fresh string takes exactly the capacity asked for (reserve on a grown
  // one may double it instead).
  std::string bigger;
  bigger.reserve(want);
  bigger.append(body);
  body.swap(bigger);
  return true;
}

bool bodyWillMove(const std::string& body, std::size_t extra) {
  return !body.empty() && extra > body.capacity() - body.size();
}

}  // namespace witness

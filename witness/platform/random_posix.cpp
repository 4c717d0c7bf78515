/*
 * Fills the buffer from getrandom in a loop, because a call may be interrupted by a signal or
 * return fewer bytes than asked.
 */
#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "witness/platform/random.h"

namespace witness {

std::string secureRandom(unsigned char* out, std::size_t n) {
  while (n > 0) {
    ssize_t got = ::getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return "secure random source: " + std::generic_category().message(errno);
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace witness

// The secure random source on Windows: the system-preferred BCrypt generator.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>

#include "witness/platform/random.h"

namespace witness {

std::string secureRandom(unsigned char* out, std::size_t n) {
  while (n > 0) {
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(n, 1u << 30));
    NTSTATUS status = BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      char text[80];
      std::snprintf(text, sizeof text, "secure random source: BCryptGenRandom failed (0x%08lx)",
                    static_cast<unsigned long>(status));
      return text;
    }
    out += chunk;
    n -= chunk;
  }
  return {};
}

}  // namespace witness

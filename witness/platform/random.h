// The operating system's cryptographically secure random source.
#pragma once

#include <cstddef>
#include <string>

namespace witness {

// Fills out[0..n) with secure random bytes. Returns an error text, empty on
// success; never falls back to a weaker source.
[[nodiscard]] std::string secureRandom(unsigned char* out, std::size_t n);

}  // namespace witness

/*
 * Copies the value out of the C environment, keeping undefined distinct from empty.
 */
#include <cstdlib>

#include "witness/platform/environment.h"

namespace witness {

std::optional<std::string> getEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace witness

// Environment variables as UTF-8 texts.
#pragma once

#include <optional>
#include <string>

namespace witness {

// The variable's value, or nothing when it is not defined (a defined but
// empty variable gives an empty text).
std::optional<std::string> getEnv(const char* name);

}  // namespace witness

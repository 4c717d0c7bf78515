// The witness state file: loaded leniently, saved atomically.
#pragma once

#include <expected>
#include <string>

#include "witness/core/state_codec.h"

namespace witness {

// The state for this run: whatever the state file at path holds by the
// lenient rules, with a fresh 32-hex NodeID drawn from the secure random
// source when none was found. Writes nothing. Fails only when the random
// source fails.
std::expected<state, std::string> loadState(const std::string& path);

// Writes the state file's exact text to path through a temporary file that
// is flushed and renamed over it, unless the file already holds exactly that
// text. Failures are silent: the state stays in memory and the next save
// tries again.
void saveState(const state& s, const std::string& path);

}  // namespace witness

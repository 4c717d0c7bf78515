// The JSON texts of the board's replies, compact, one object each, ending in
// a line feed. Pure: no I/O.
#pragma once

#include <string>
#include <string_view>

#include "witness/board/board_records.h"

namespace witness {

// {"error":REASON}
std::string errorJSON(std::string_view reason);

// The reply to a post that was kept or already held:
// {"result":"stored"|"held","origin":…,"day":…,"keys":N,"chains":[{"chain":…,"keys":N}…],"more_chains":N}
std::string postJSON(const postOutcome& o);

// A page of a day's notes; next is the path and query of the page after it,
// or empty for the last page (then null).
std::string dayJSON(const dayPage& p, std::string_view next);

// A page of days.
std::string daysJSON(std::string_view originHash, const daysPage& p, std::string_view next);

// A page of one key's notes.
std::string keyJSON(std::string_view keyName, const keyPage& p, std::string_view next);

}  // namespace witness

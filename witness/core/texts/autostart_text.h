// The texts that make the node start with the computer: the systemd user
// unit on Linux. Pure: no I/O.
#pragma once

#include <string>
#include <string_view>

namespace witness {

inline constexpr std::string_view kAutostartUnitName = "witness.service";

// A word of a systemd command line that stands for exactly `path`: in double
// quotes, with backslash, quote, "%" and "$" escaped as systemd reads them.
std::string systemdQuoted(std::string_view path);

// The executable that a unit written by autostartUnit runs: its ExecStart
// word unquoted. Empty when the text holds no such line.
std::string unitExecPath(std::string_view unit);

// The user unit that runs the executable at exePath from the user's login
// (or from boot with lingering), restarting it when it fails.
std::string autostartUnit(std::string_view exePath);

}  // namespace witness

// Starting the node with the computer, for the user alone and without
// administrator rights: a systemd user unit on Linux, a shortcut in the
// user's Startup folder on Windows. Effects live in autostart_posix.cpp and
// autostart_windows.cpp.
#pragma once

#include <expected>
#include <string>

namespace witness {

// Makes the executable at exePath start when the user logs in. Returns the
// path of what was written, or an error text.
std::expected<std::string, std::string> installAutostart(const std::string& exePath);

// The executable that the autostart entry starts, when there is one; empty
// when there is none or it names no executable.
std::string autostartTarget();

// What the user may do next once installAutostart succeeded, as lines to
// print (each ending in a line feed); empty where nothing more is needed.
std::string autostartNextSteps();

// Undoes installAutostart. Returns the path of what was removed, empty when
// there was nothing to remove, or an error text.
std::expected<std::string, std::string> removeAutostart();

}  // namespace witness

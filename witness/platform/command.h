// Starting the owner's alarm command beside the node: the user's command
// text run by the system's command interpreter, with a few extra environment
// variables, no input, its output discarded, ended after a time limit.
// Effects live in the backend (command_posix.cpp, command_windows.cpp).
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace witness {

using envVars = std::vector<std::pair<std::string, std::string>>;

// Starts `command` (POSIX: /bin/sh -c command; Windows: command as the
// command line, without a console window of its own) with the node's
// environment plus `extra`, which replace variables of the same name. The
// text of `extra` reaches the command only through its environment. Returns
// at once; the command is ended once it has run for `limit`. Returns an error
// text, empty on success; fails without starting anything while the command
// started last is still running.
[[nodiscard]] std::string startCommand(const std::string& command, const envVars& extra,
                                       std::chrono::seconds limit);

}  // namespace witness

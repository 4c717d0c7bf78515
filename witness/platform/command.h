// Running the owner's commands beside the node (the alarm command, the ok
// command): the user's command text run by the system's command interpreter,
// with a few extra environment variables, no input, its output discarded,
// and everything it starts ended at a time limit or when the node ends.
// Effects live in the backend (command_posix.cpp, command_windows.cpp).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace witness {

using envVars = std::vector<std::pair<std::string, std::string>>;

// The node's commands, each of which runs at most once at a time.
enum class commandSlot { alarm, ok };

// How a command ended.
struct commandOutcome {
  std::string startError;      // not empty: it never started, and why
  int exitStatus = 0;          // its exit status, when it exited
  int signal = 0;              // POSIX: the signal that ended it, 0 when it exited
  bool killedAtLimit = false;  // something it started was still running at the limit
};

// Starts `command` (POSIX: /bin/sh -c command in a process group of its own,
// every signal at its default; Windows: command as the command line, in a
// job object, without a console window of its own) with the node's
// environment plus `extra`, which replace variables of the same name. The
// text of `extra` reaches the command only through its environment. Returns
// at once. Once `limit` has passed since the start, whatever of the command
// still runs is ended, its shell and what it left in the background alike;
// so is everything it started when the node ends. Returns an error text,
// empty on success; fails without starting anything while the slot's
// previous command has not ended.
[[nodiscard]] std::string startCommand(commandSlot slot, const std::string& command,
                                       const envVars& extra, std::chrono::seconds limit);

// The outcome of the slot's command once it has ended, given once; nothing
// while it runs or when none was started. Never waits.
std::optional<commandOutcome> commandEnded(commandSlot slot);

// Waits until the slot's command has ended (at most its limit and a little)
// and gives its outcome; nothing when none was started, or when giveUp (asked
// at once after a signal, and ten times a second) says to stop waiting, the
// command running on.
std::optional<commandOutcome> waitForCommand(commandSlot slot,
                                             const std::function<bool()>& giveUp = {});

// Ends every command still running, with everything it started, and waits
// until they have ended; their outcomes are dropped.
void endCommands();

}  // namespace witness

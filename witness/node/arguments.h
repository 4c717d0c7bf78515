// The node's command line: what a run does, and the texts of --help and
// --version. Pure: no I/O.
#pragma once

#include <string>
#include <vector>

namespace witness {

enum class runMode {
  endless,           // no argument: a cycle every five minutes
  once,              // --once: one cycle, exit 0 or 1
  help,              // --help, -h or /?: the usage, exit 0
  version,           // --version: the version, exit 0
  testAlarm,         // --test-alarm: the alarm command with a sample verdict
  installAutostart,  // --install-autostart
  removeAutostart,   // --remove-autostart
  usageError,        // anything else: the usage, exit 2
};

// The mode of a run from its arguments, the program's name first. At most one
// argument is taken, and letter case counts.
runMode parseArguments(const std::vector<std::string>& args);

// The argument a usageError is about: the first one that is not known, or
// the first one too many.
std::string unexpectedArgument(const std::vector<std::string>& args);

// The usage text printed by --help and after an argument that is not known.
std::string usageText();

}  // namespace witness

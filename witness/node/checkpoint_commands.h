// The commands of the cross-check between witnesses:
//   witness --checkpoint   prints this node's latest checkpoint note (making
//                          the key when needed) and writes it to
//                          witness-checkpoint.txt; exit 0, or 2 when no day is
//                          witnessed yet or the note cannot be made
//   witness --key          prints this node's verifier key text alone (making the
//                          key when needed); exit 0, or 2
//   witness --compare FILE_OR_FOLDER...
//                          checks every note found there against this node's
//                          remembered days, one line each; exit 0 when nothing
//                          differs, 1 when something does, 2 when nothing
//                          usable was given
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/node/settings.h"

namespace witness {

// Whether arg names one of the three commands.
bool isCheckpointCommand(std::string_view arg);

// Runs the command named by args[1] when it is one of the three; nothing
// otherwise. Returns the exit status.
std::optional<int> runCheckpointCommand(const std::vector<std::string>& args,
                                        const settings& config);

}  // namespace witness

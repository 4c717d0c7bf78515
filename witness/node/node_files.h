// The node's two files next to its executable: the witness state (loaded
// leniently, saved atomically) and the log's path.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "witness/core/state_codec.h"
#include "witness/platform/files.h"

namespace witness {

// Path of the log / state file next to the executable, or the bare file name
// (the current directory) when the executable's path cannot be had.
std::string logPath();
std::string statePath();

// The state file as this process last read or wrote it: the digest of its
// bytes and its stamp at that moment. A save of the same bytes to a file whose
// stamp has not changed since would change nothing, and is skipped.
struct stateFileMark {
  std::string path;
  std::string digest;
  fileStamp stamp;
};

// The state for this run: whatever the state file at path holds by the
// lenient rules, with a fresh 32-hex NodeID drawn from the secure random
// source when none was found. Writes nothing. Fails only when the random
// source fails. When mark is given, it is set from the file that was read (and
// reset when none could be).
std::expected<state, std::string> loadState(const std::string& path,
                                            std::optional<stateFileMark>* mark = nullptr);

// Writes the state file's exact text to path through a temporary file that
// is flushed and renamed over it. Failures are silent: the state stays in
// memory and the next save tries again. When mark is given, a save whose
// bytes the marked file still holds writes nothing, and a successful write
// sets the mark.
void save(const state& s, const std::string& path, std::optional<stateFileMark>* mark = nullptr);

}  // namespace witness

// Files next to the executable: whole reads, atomic replacement, moves. Paths are UTF-8 texts; backends convert as needed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "witness/core/file_stamp.h"

namespace witness {

// Full path of the running executable, or nothing when it cannot be had.
std::optional<std::string> executablePath();

// Directory of `exe` joined with `name` (system separator, normalised).
std::string siblingPath(const std::string& exe, std::string_view name);

// Whole content of the file at path. Fails when it is missing, unreadable,
// not a regular file (a FIFO, a device or a folder is refused without
// waiting on it), or larger than maxBytes (refused before it is read).
std::expected<std::string, std::string> readWholeFile(const std::string& path,
                                                      std::uint64_t maxBytes = UINT64_MAX);

// True when the regular file at path holds exactly `bytes`; false when it
// holds anything else or cannot be read. Reads it in pieces, and not at all
// when its size differs; never waits on a FIFO.
bool fileHolds(const std::string& path, std::string_view bytes);

// The stamp of the regular file at path (a symbolic link counts by what it
// leads to), or nothing when there is none.
std::optional<fileStamp> stampOf(const std::string& path);

// True when something other than a directory exists at path (a symbolic link
// counts by what it leads to).
bool fileExists(const std::string& path);

// True when anything at all exists at path, a directory or a FIFO too (a
// symbolic link counts by what it leads to; one that leads nowhere is nothing).
bool anythingAt(const std::string& path);

// The bytes this user may still write on the file system that holds dir;
// nothing when that cannot be had.
std::optional<std::uint64_t> freeBytesAt(const std::string& dir);

// Replaces the file at path with exactly `bytes`: writes a temporary file in
// the same directory, flushes it to disk and renames it over the original, so
// a crash leaves either the old or the new content. When path is a symbolic
// link, the file it leads to is replaced and the link stays. A new file gets
// permission bits 644; an existing one keeps its bits masked to 0666, with
// owner read and write added. Returns an error text, empty on success.
[[nodiscard]] std::string replaceFile(const std::string& path, std::string_view bytes);

// Removes the temporary files that replaceFile(path, ...) leaves behind when
// its process is killed, those of processes still running excepted. Nothing
// else is touched; every failure is ignored.
void removeStaleTemporaries(const std::string& path);

// Moves from over to, replacing to. Returns an error text, empty on success.
[[nodiscard]] std::string moveFile(const std::string& from, const std::string& to);

// Moves from to to, failing when to already exists. Returns an error text,
// empty on success.
[[nodiscard]] std::string moveFileKeeping(const std::string& from, const std::string& to);

}  // namespace witness

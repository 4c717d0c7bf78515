// Reading a folder that a stranger hands over: one file at a time, never
// through a link, never more than a cap.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace witness {

enum class savedEntry {
  missing,      // nothing at the path (or it cannot be looked at)
  directory,    // a directory, not reached through a link
  regularFile,  // a regular file, not reached through a link
  other,        // a link, a device, a pipe, ...
};

// What is at path, without following a link at its last part.
savedEntry savedEntryAt(const std::string& path);

// The bytes of the regular file at path, read without following a link at
// its last part. Fails when it is a link or not a regular file, when it holds
// more than cap bytes (reading stops there, whatever size the system gave),
// or when it cannot be read; the text names the path.
std::expected<std::string, std::string> readSavedFile(const std::string& path, std::size_t cap);

}  // namespace witness

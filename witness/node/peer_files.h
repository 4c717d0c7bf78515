// Reading the notes that other witnesses hand over: the files of a folder,
// each read whole up to a limit, and the list of trusted keys.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/notes/note_compare.h"
#include "witness/platform/files.h"  // folderExists, for the callers that look for a folder first

namespace witness {

// Bytes of one file of notes read at most.
inline constexpr std::size_t kNoteFileLimit = std::size_t{1} << 20;
// Files of one folder looked at, at most.
inline constexpr std::size_t kNoteFilesLimit = 1000;

// The regular files directly inside folder whose names end in suffix (any
// file for an empty suffix), as full paths in byte order of their names, at
// most kNoteFilesLimit of them; none when the folder cannot be read.
std::vector<std::string> filesIn(const std::string& folder, std::string_view suffix);

// The bytes of the file at path. Fails ("中文 / English") when it cannot be
// read or holds more than kNoteFileLimit bytes.
std::expected<std::string, std::string> readNoteFile(const std::string& path);

// The trusted keys in the file at path; none when there is no such file.
trustedKeys readTrustedKeys(const std::string& path);

}  // namespace witness

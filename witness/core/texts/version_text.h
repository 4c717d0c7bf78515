// What --version prints: the version, and the SHA-256 of the running
// program's file, so that anyone can hold the bytes they run against the
// published checksums or a build of their own. Pure: no I/O.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace witness {

// "PROGRAM VERSION", then the program file's path and its SHA-256 (or why it
// could not be read), each line ended by a line feed.
std::string versionText(std::string_view program, const std::optional<std::string>& path,
                        const std::expected<std::string, std::string>& bytes);

}  // namespace witness

// A file that one process creates and then only appends to, each append one
// write, with a flush to the disk when the caller asks: the store of the
// witness archive; and the log, kept open and shared. Paths are UTF-8 texts.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace witness {

struct appendFile;
struct appendFileCloser {
  void operator()(appendFile* f) const;
};
using appendFilePtr = std::unique_ptr<appendFile, appendFileCloser>;

// Creates the file at path for appending (permission bits 644). Fails when
// something already exists there, or it cannot be created.
std::expected<appendFilePtr, std::string> createAppendFile(const std::string& path);

// Opens the existing file at path for appending after what it holds. Fails
// when there is no such file or it cannot be opened.
std::expected<appendFilePtr, std::string> openAppendFile(const std::string& path);

// Opens the file at path for appending, creating it (permission bits 644)
// when missing: a log, which other processes may read, append to or move
// meanwhile, each write landing at the end the file then has. Fails when it
// cannot be opened or is not a regular file; never waits (a FIFO is refused).
std::expected<appendFilePtr, std::string> openSharedAppendFile(const std::string& path);

// The file's size as the system has it now; nothing when it cannot be had.
std::optional<std::uint64_t> appendFileSize(appendFile& f);

// The file's size as the system has it now, and whether it no longer has a
// name (someone deleted it while it was open; on Windows: it is to be deleted
// once closed), in one question; nothing when they cannot be had.
struct appendFileStatus {
  std::uint64_t size = 0;
  bool deleted = false;
};
std::optional<appendFileStatus> statusOf(appendFile& f);

// Appends bytes, in one write where the system allows. Returns an error text,
// empty on success; once written, the bytes survive the process being killed.
[[nodiscard]] std::string appendBytes(appendFile& f, std::string_view bytes);

// Cuts the file back to its first `size` bytes, so that an append that
// failed halfway leaves nothing of itself. Returns an error text, empty on
// success.
[[nodiscard]] std::string truncateAppendFile(appendFile& f, std::uint64_t size);

// Flushes what was appended to the disk. Returns an error text, empty on success.
[[nodiscard]] std::string syncAppendFile(appendFile& f);

}  // namespace witness

// A file that one process writes at offsets of its choosing under a temporary
// name, then closes and moves to its final name, or else removes: the witness
// archive's record of a large day, written while the day arrives. Paths are
// UTF-8 texts.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace witness {

struct spoolFile;
// Closes the file and, unless it was moved to its final name, removes it.
struct spoolFileCloser {
  void operator()(spoolFile* f) const;
};
using spoolFilePtr = std::unique_ptr<spoolFile, spoolFileCloser>;

// Creates a new, empty file beside path (permission bits 644) under a name of
// this process's own, one that removeStaleTemporaries(path) removes once the
// process is gone. Fails when no such file can be created.
std::expected<spoolFilePtr, std::string> createSpoolFile(const std::string& path);

// The file's temporary name, or its final one once moved.
const std::string& spoolFilePath(const spoolFile& f);

// Writes bytes at offset, growing the file as needed (a gap reads as zeros).
// Returns an error text, empty on success; once written, the bytes survive
// the process being killed. One thread at a time.
[[nodiscard]] std::string writeSpoolAt(spoolFile& f, std::uint64_t offset, std::string_view bytes);

// Closes the file and moves it to `to`, failing when something already exists
// there or the move fails; the file then stays under its temporary name (and
// may be moved again). Returns an error text, empty on success.
[[nodiscard]] std::string placeSpoolFile(spoolFile& f, const std::string& to);

}  // namespace witness

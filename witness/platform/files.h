// The node's one door to files and folders: whole reads and reads at an
// offset, atomic replacement, moves, folders made, listed, measured and
// removed, and paths joined and taken apart. Paths are UTF-8 texts; the
// backends convert as needed (files_posix.cpp, files_windows.cpp; folders and
// path parts in files_folders.cpp, the same on every system).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/state/file_stamp.h"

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

// A regular file opened for reads at offsets of the caller's choosing.
struct readOnlyFile;
struct readOnlyFileCloser {
  void operator()(readOnlyFile* f) const;
};
using readOnlyFilePtr = std::unique_ptr<readOnlyFile, readOnlyFileCloser>;

// Opens the regular file at path for reading. Fails when it is missing,
// unreadable or not a regular file (never waits on a FIFO).
std::expected<readOnlyFilePtr, std::string> openReadOnlyFile(const std::string& path);

// The n bytes at offset, or nothing when the file holds fewer there or they
// cannot be read.
std::optional<std::string> readFileAt(readOnlyFile& f, std::uint64_t offset, std::size_t n);

// --- Paths and folders (files_folders.cpp) ---

// name within folder, joined the system's way (with "\" on Windows); name
// alone when folder is empty.
std::string joinPath(std::string_view folder, std::string_view name);

// The last part of path: the name of the file or folder it names.
std::string fileNameOf(std::string_view path);

// The folder part of path, without its last part; empty for a bare name.
std::string folderOfPath(std::string_view path);

// True when a folder exists at path (a symbolic link counts by what it leads to).
bool folderExists(const std::string& path);

// True when a and b name one and the same file; false when either cannot be
// looked at.
bool sameFile(const std::string& a, const std::string& b);

// Makes the folder at path and those missing above it. Returns the system's
// reason when it cannot, empty on success or when the folder was there.
[[nodiscard]] std::string makeFolders(const std::string& path);

// Makes a new folder at path. True when made, false when something was there
// already; the system's reason when it could not be made.
std::expected<bool, std::string> makeNewFolder(const std::string& path);

// Renames the file or folder at from to to. Returns the system's reason when
// it cannot, empty on success.
[[nodiscard]] std::string renamePath(const std::string& from, const std::string& to);

// Removes the file, or the empty folder, at path. Failures are ignored.
void removePath(const std::string& path);

// Removes path and everything under it. Failures are ignored.
void removeTree(const std::string& path);

// One entry of a folder; a symbolic link counts by what it leads to.
struct folderEntry {
  std::string Name;
  bool IsFile = false;      // a regular file
  bool IsFolder = false;
  std::uint64_t Size = 0;   // of a regular file, 0 when it cannot be had
};

// The entries directly inside folder, in the order the system lists them, up
// to the first that cannot be read; none when the folder cannot be read.
std::vector<folderEntry> folderEntries(const std::string& folder);

// The bytes of the regular files anywhere under folder (links to folders
// within it are not followed).
std::uint64_t bytesUnder(const std::string& folder);

}  // namespace witness

// Folders and the parts of paths, through std::filesystem on every system.
// Every call takes an error code; none throws.
#include <filesystem>
#include <system_error>

#include "witness/platform/files.h"

namespace witness {
namespace {

namespace fs = std::filesystem;

// A path held as a UTF-8 text as the system's path, and back, the same way on
// every system (on Windows a path's own form is UTF-16). The one such pair.
fs::path fsPath(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8Of(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace

std::string joinPath(std::string_view folder, std::string_view name) {
  return utf8Of(fsPath(folder) / fsPath(name));
}

std::string fileNameOf(std::string_view path) { return utf8Of(fsPath(path).filename()); }

std::string folderOfPath(std::string_view path) { return utf8Of(fsPath(path).parent_path()); }

bool folderExists(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(fsPath(path), ec);
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(fsPath(a), fsPath(b), ec);
}

std::string makeFolders(const std::string& path) {
  std::error_code ec;
  fs::create_directories(fsPath(path), ec);
  return ec ? ec.message() : std::string();
}

std::expected<bool, std::string> makeNewFolder(const std::string& path) {
  std::error_code ec;
  const bool made = fs::create_directory(fsPath(path), ec);
  if (ec) return std::unexpected(ec.message());
  return made;
}

std::string renamePath(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(fsPath(from), fsPath(to), ec);
  return ec ? ec.message() : std::string();
}

void removePath(const std::string& path) {
  std::error_code ec;
  fs::remove(fsPath(path), ec);
}

void removeTree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(fsPath(path), ec);
}

std::vector<folderEntry> folderEntries(const std::string& folder) {
  std::vector<folderEntry> out;
  std::error_code ec;
  for (fs::directory_iterator it(fsPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    folderEntry e;
    e.Name = utf8Of(it->path().filename());
    std::error_code e2;
    e.IsFile = it->is_regular_file(e2);
    e.IsFolder = !e.IsFile && it->is_directory(e2);
    if (e.IsFile) {
      const std::uintmax_t size = it->file_size(e2);
      e.Size = e2 ? 0 : static_cast<std::uint64_t>(size);
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::uint64_t bytesUnder(const std::string& folder) {
  std::uint64_t bytes = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator f(fsPath(folder), ec), end; !ec && f != end;
       f.increment(ec)) {
    std::error_code e2;
    if (f->is_regular_file(e2)) {
      const std::uintmax_t n = f->file_size(e2);
      if (!e2) bytes += n;
    }
  }
  return bytes;
}

}  // namespace witness

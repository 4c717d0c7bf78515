/*
 * Lists the note files of a folder and reads them under one size limit. A caller first gets sorted
 * paths, then reads each file by itself, so one bad file does not stop the rest. A failed read
 * comes back as text, except for trusted keys, where it becomes an empty list.
 */
#include "witness/node/peer_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "witness/platform/files.h"
#include "witness/platform/utf8_path.h"

namespace witness {
namespace fs = std::filesystem;

std::vector<std::string> filesIn(const std::string& folder, std::string_view suffix) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms report failure without throwing; an error midway ends the loop and the
  // names gathered so far are kept.
  for (fs::directory_iterator it(fsPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (!it->is_regular_file(e2)) continue;
    std::string name = utf8Of(it->path().filename());
    if (name.ends_with(suffix)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  // Cut only after sorting, so which names survive does not depend on the order the directory
  // yields them.
  if (names.size() > kNoteFilesLimit) names.resize(kNoteFilesLimit);
  std::vector<std::string> paths;
  for (const std::string& n : names) paths.push_back(utf8Of(fsPath(folder) / fsPath(n)));
  return paths;
}

bool folderExists(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(fsPath(path), ec);
}

std::expected<std::string, std::string> readNoteFile(const std::string& path) {
  auto stamp = stampOf(path);
  if (stamp && stamp->size > kNoteFileLimit) return std::unexpected("太大 / too large");
  auto text = readWholeFile(path);
  if (!text) return std::unexpected("无法读取 / cannot be read");
  // Checked again on the bytes read, because the stamp may be missing or the file may have grown
  // since it was taken.
  if (text->size() > kNoteFileLimit) return std::unexpected("太大 / too large");
  return text;
}

trustedKeys readTrustedKeys(const std::string& path) {
  auto text = readNoteFile(path);
  return text ? parseTrustedKeys(*text) : trustedKeys{};
}

}  // namespace witness

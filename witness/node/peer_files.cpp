#include "witness/node/peer_files.h"

#include <algorithm>

#include "witness/platform/files.h"

namespace witness {

std::vector<std::string> filesIn(const std::string& folder, std::string_view suffix) {
  std::vector<std::string> names;
  for (folderEntry& e : folderEntries(folder))
    if (e.IsFile && e.Name.ends_with(suffix)) names.push_back(std::move(e.Name));
  std::sort(names.begin(), names.end());
  if (names.size() > kNoteFilesLimit) names.resize(kNoteFilesLimit);
  std::vector<std::string> paths;
  for (const std::string& n : names) paths.push_back(joinPath(folder, n));
  return paths;
}

std::expected<std::string, std::string> readNoteFile(const std::string& path) {
  auto stamp = stampOf(path);
  if (stamp && stamp->size > kNoteFileLimit) return std::unexpected("太大 / too large");
  auto text = readWholeFile(path);
  if (!text) return std::unexpected("无法读取 / cannot be read");
  if (text->size() > kNoteFileLimit) return std::unexpected("太大 / too large");
  return text;
}

trustedKeys readTrustedKeys(const std::string& path) {
  auto text = readNoteFile(path);
  return text ? parseTrustedKeys(*text) : trustedKeys{};
}

}  // namespace witness

#include "witness/node/node_files.h"

#include "witness/core/digest.h"
#include "witness/node/config.h"
#include "witness/platform/files.h"
#include "witness/platform/random.h"

namespace witness {
namespace {

std::string besideExecutable(std::string_view name) {
  auto exe = executablePath();
  if (!exe) return std::string(name);
  return siblingPath(*exe, name);
}

// Marks path as holding the bytes whose digest is given, when its stamp can be had.
std::optional<stateFileMark> markOf(const std::string& path, std::string digest) {
  auto stamp = stampOf(path);
  if (!stamp) return std::nullopt;
  return stateFileMark{path, std::move(digest), *stamp};
}

}  // namespace

std::string logPath() { return besideExecutable(kLogFileName); }
std::string statePath() { return besideExecutable(kStateFileName); }

std::expected<state, std::string> loadState(const std::string& path,
                                            std::optional<stateFileMark>* mark) {
  state s;
  if (mark) mark->reset();
  if (auto content = readWholeFile(path)) {
    if (mark) *mark = markOf(path, sha256Hex(*content));
    decodeStateInto(std::move(*content), s);
  }
  if (s.NodeID.empty()) {
    unsigned char bytes[16];
    if (std::string e = secureRandom(bytes, sizeof bytes); !e.empty()) return std::unexpected(e);
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
      s.NodeID += kHex[b >> 4];
      s.NodeID += kHex[b & 15];
    }
  }
  return s;
}

void save(const state& s, const std::string& path, std::optional<stateFileMark>* mark) {
  std::string bytes = encodeState(s);
  if (!mark) {
    (void)replaceFile(path, bytes);
    return;
  }
  std::string digest = sha256Hex(bytes);
  if (*mark && (*mark)->path == path && (*mark)->digest == digest && stampOf(path) == (*mark)->stamp) {
    return;  // the file holds these very bytes already
  }
  mark->reset();
  if (replaceFile(path, bytes).empty()) *mark = markOf(path, std::move(digest));
}

}  // namespace witness

#include "witness/node/node_files.h"

#include <cstdio>

#include "witness/platform/clock.h"
#include "witness/platform/files.h"
#include "witness/platform/random.h"

namespace witness {
namespace {

// Moves the file at path to "<path>.unreadable-YYYYMMDD-HHMMSS", or, should
// that name be taken, the same with "-2" to "-9" appended. The new file name
// without its folder, or empty when the file could not be moved.
std::string moveAside(const std::string& path) {
  localTime t = localAt(unixNow());
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, ".unreadable-%04d%02d%02d-%02d%02d%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second);
  std::string aside = path + stamp;
  for (int n = 1; n <= 9; ++n) {
    std::string candidate = n == 1 ? aside : aside + "-" + std::to_string(n);
    if (moveFileKeeping(path, candidate).empty()) {
      // The name itself holds no separator, so the last one ends the folder.
      std::size_t cut = candidate.find_last_of("\\/");
      return cut == std::string::npos ? candidate : candidate.substr(cut + 1);
    }
  }
  return {};
}

}  // namespace

std::expected<state, std::string> loadState(const std::string& path, std::string* setAsideAs) {
  removeStaleTemporaries(path);
  state s;
  auto content = readWholeFile(path);
  bool usable = content ? decodeStateInto(std::move(*content), s) : !fileExists(path);
  if (!usable) {
    std::string name = moveAside(path);
    if (setAsideAs != nullptr) *setAsideAs = name;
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

std::string saveState(const state& s, const std::string& path) {
  std::string bytes = encodeState(s);
  // A cycle that found nothing new would write the very bytes the file holds.
  if (fileHolds(path, bytes)) return {};
  return replaceFile(path, bytes);
}

}  // namespace witness

#include "witness/node/node_files.h"

#include "witness/platform/files.h"
#include "witness/platform/random.h"

namespace witness {
std::expected<state, std::string> loadState(const std::string& path) {
  state s;
  if (auto content = readWholeFile(path)) decodeStateInto(std::move(*content), s);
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

void saveState(const state& s, const std::string& path) {
  std::string bytes = encodeState(s);
  // A cycle that found nothing new would write the very bytes the file holds.
  if (fileHolds(path, bytes)) return;
  (void)replaceFile(path, bytes);
}

}  // namespace witness

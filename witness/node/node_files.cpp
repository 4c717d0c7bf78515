#include "witness/node/node_files.h"

#include <cstdio>

#include "witness/platform/clock.h"
#include "witness/platform/files.h"
#include "witness/platform/random.h"

namespace witness {

std::string moveAside(const std::string& path) {
  std::string aside = path + ".unreadable-" + compactStamp(localAt(unixNow()));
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

namespace {

// Records in s that its file holds exactly its text, described by stamp. A
// stamp taken within two seconds of the file's last write is not trusted: a
// same-size write in the same tick of a coarse clock would not show in it, so
// the next save compares the text instead (and marks the file then).
void markFile(state& s, const std::optional<fileStamp>& stamp) {
  s.File = {};
  s.Seen.changed = false;
  if (!stamp || !stamp->settled) return;
  s.File.known = true;
  s.File.nodeID = s.NodeID;
  s.File.stamp = *stamp;
}

// True when the file at path still holds the text of s as last saved or read:
// nothing in s changed since, and the file system describes the file as then.
bool fileUnchanged(const state& s, const std::string& path) {
  if (!s.File.known || s.Seen.changed || s.NodeID != s.File.nodeID) return false;
  auto now = stampOf(path);
  return now && *now == s.File.stamp;
}

}  // namespace

std::expected<state, std::string> loadState(const std::string& path, std::string* setAsideAs) {
  removeStaleTemporaries(path);
  state s;
  // Taken before reading: should the file change meanwhile, the stamp no
  // longer matches and the next save compares the whole text.
  std::optional<fileStamp> stamp = stampOf(path);
  auto content = readWholeFile(path, kMaxStateFileBytes);
  bool verbatim = false;
  bool usable = content ? decodeStateInto(std::move(*content), s, &verbatim) : !anythingAt(path);
  if (!usable) {
    std::string name = moveAside(path);
    if (setAsideAs != nullptr) *setAsideAs = name;
  }
  // The file holds the state's text only when the node had to make up
  // nothing: a generated ID must be saved.
  if (s.NodeID.empty()) {
    verbatim = false;
    unsigned char bytes[16];
    if (std::string e = secureRandom(bytes, sizeof bytes); !e.empty()) return std::unexpected(e);
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
      s.NodeID += kHex[b >> 4];
      s.NodeID += kHex[b & 15];
    }
  }
  if (verbatim) {
    markFile(s, stamp);
    s.File.storeIsText = true;
    s.File.textNodeID = s.NodeID;
  }
  return s;
}

std::string saveState(state& s, const std::string& path) {
  // Most cycles find nothing new: the text need not even be built.
  if (fileUnchanged(s, path)) return {};
  // A state read as it was written and unchanged since is its own text.
  const bool held = s.File.storeIsText && !s.Seen.changed && s.NodeID == s.File.textNodeID;
  std::string encoded = held ? std::string() : encodeState(s);
  std::string_view bytes = held ? std::string_view(s.Seen.bytes) : std::string_view(encoded);
  // A cycle that found nothing new would write the very bytes the file holds.
  if (!fileHolds(path, bytes)) {
    if (std::string err = replaceFile(path, bytes); !err.empty()) {
      s.File = {};
      return err;
    }
  }
  markFile(s, stampOf(path));
  s.File.storeIsText = held;
  if (held) s.File.textNodeID = s.NodeID;
  return {};
}

standingFindings loadFindings(const std::string& path, std::size_t rememberedDays,
                              std::string* setAsideAs) {
  const std::uint64_t most = kFindingsBytesPerDay * (std::uint64_t{rememberedDays} + 1);
  auto text = readWholeFile(path, most);
  if (!text && !anythingAt(path)) return {};
  std::optional<standingFindings> f;
  if (text) f = decodeFindings(std::move(*text));
  if (f) return std::move(*f);
  std::string name = moveAside(path);
  if (setAsideAs != nullptr) *setAsideAs = name;
  standingFindings lost;
  lost.RecheckRows = true;
  lost.changed = true;
  return lost;
}

std::string saveFindings(standingFindings& f, const std::string& path) {
  if (!f.changed) return {};
  if (std::string err = replaceFile(path, encodeFindings(f)); !err.empty()) return err;
  f.changed = false;
  return {};
}

alarmMemory loadAlarmMemory(const std::string& path) {
  auto text = readWholeFile(path, kMaxAlarmFileBytes);
  if (!text) return {};
  return decodeAlarmMemory(std::move(*text)).value_or(alarmMemory{});
}

outageCount loadOutage(const std::string& path, std::string* setAsideAs) {
  auto text = readWholeFile(path, kMaxOutageFileBytes);
  if (!text && !anythingAt(path)) return {};
  std::optional<outageCount> c;
  if (text) c = decodeOutage(*text);
  if (c) return *c;
  std::string name = moveAside(path);
  if (setAsideAs != nullptr) *setAsideAs = name;
  return {};
}

std::string saveOutage(const outageCount& c, const std::string& path) {
  return replaceFile(path, encodeOutage(c));
}

}  // namespace witness

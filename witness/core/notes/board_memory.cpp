/*
 * Keeps the per-board memory in order and turns it into file text and back. Decoding is lenient
 * where encoding is exact: unusable text gives an empty memory and a broken entry is dropped
 * alone, so neither stops the caller.
 */
#include "witness/core/notes/board_memory.h"

#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"

namespace witness {

// The reference points into m.Boards, so a later call that adds a board may leave it dangling; use
// it before the next call. Only adding sets changed here, not what is written through the
// reference.
boardMemoryEntry& boardEntry(boardMemory& m, std::string_view url) {
  for (boardMemoryEntry& e : m.Boards)
    if (e.URL == url) return e;
  m.Boards.push_back({std::string(url), {}, false});
  m.changed = true;
  return m.Boards.back();
}

std::string historyMark(std::string_view nodeID) {
  // The prefix is hashed too, so the mark differs from the start of a plain SHA-256 of the ID.
  return sha256Hex("witness-boards " + std::string(nodeID)).substr(0, 16);
}

std::string encodeBoardMemory(const boardMemory& m) {
  std::string out = "{\"boards\":[";
  for (std::size_t i = 0; i < m.Boards.size(); ++i) {
    const boardMemoryEntry& e = m.Boards[i];
    if (i > 0) out += ',';
    out += "{\"first_contact\":";
    writeJSONString(out, e.FirstContact, true);
    out += std::string(",\"unreachable\":") + (e.Unreachable ? "true" : "false") + ",\"url\":";
    writeJSONString(out, e.URL, true);
    out += '}';
  }
  return out + "]}\n";
}

boardMemory decodeBoardMemory(std::string text) {
  boardMemory m;
  auto doc = readJSON(std::move(text), readMode::wholeText);
  if (!doc) return m;
  jsonValue root = rootOf(*doc);
  if (!root.isObject()) return m;
  jsonValue list = root.find("boards");
  if (!list.valid() || !list.isArray()) return m;
  for (jsonValue e : elements(list)) {
    if (!e.isObject()) continue;
    jsonValue url = e.find("url"), first = e.find("first_contact"), down = e.find("unreachable");
    if (!url.valid() || !url.isString() || !first.valid() || !first.isString() || !down.valid() ||
        !down.isBool())
      continue;
    bool known = false;
    for (const boardMemoryEntry& k : m.Boards) known = known || k.URL == url.text();
    // The first entry of a repeated URL wins.
    if (!known) m.Boards.push_back({std::string(url.text()), std::string(first.text()), down.boolean()});
  }
  return m;
}

}  // namespace witness

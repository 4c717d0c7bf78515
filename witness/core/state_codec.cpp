#include "witness/core/state_codec.h"

#include <optional>
#include <utility>

#include "witness/core/json_reader.h"
#include "witness/core/json_writer.h"
#include "witness/core/records.h"

namespace witness {

std::string encodeState(const state& s) {
  std::string out;
  out.reserve(32 + s.Seen.size() * 96);
  out += "{\"node_id\":";
  writeJSONString(out, s.NodeID, true);
  out += ",\"seen\":{";
  bool first = true;
  for (const auto& [day, chain] : s.Seen) {
    if (!first) out += ',';
    first = false;
    writeJSONString(out, day, true);
    out += ':';
    writeJSONString(out, chain, true);
  }
  out += "}}";
  return out;
}

namespace {

// The text of a plain string whose opening quote was just passed: printable
// ASCII without '"' or '\\', which reads as itself. Moves p past the closing
// quote; nothing when the string is not plain or not closed.
std::optional<std::string_view> plainString(const char*& p, const char* end) {
  const char* start = p;
  while (p < end) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      std::string_view text(start, static_cast<std::size_t>(p - start));
      ++p;
      return text;
    }
    if (c < 0x20 || c > 0x7E || c == '\\') return std::nullopt;
    ++p;
  }
  return std::nullopt;
}

bool take(const char*& p, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word)
    return false;
  p += word.size();
  return true;
}

// The state file as this node writes it, when every text in it is plain and
// its days ascend: read in one pass without building a document, with the
// same result the lenient reading gives. False, with s untouched, for any
// other text.
bool decodeOwnForm(std::string_view content, state& s) {
  if (!s.Seen.empty()) return false;
  const char* p = content.data();
  const char* end = p + content.size();
  if (!take(p, end, "{\"node_id\":\"")) return false;
  auto id = plainString(p, end);
  if (!id || !take(p, end, ",\"seen\":{")) return false;
  std::map<std::string, std::string> seen;
  std::string_view previous;
  bool first = true;
  while (!take(p, end, "}}")) {
    if (!first && !take(p, end, ",")) return false;
    if (!take(p, end, "\"")) return false;
    auto day = plainString(p, end);
    if (!day || (!first && !(previous < *day)) || !take(p, end, ":\"")) return false;
    auto chain = plainString(p, end);
    if (!chain) return false;
    seen.emplace_hint(seen.end(), *day, *chain);
    previous = *day;
    first = false;
  }
  if (p != end) return false;
  s.NodeID.assign(*id);
  s.Seen = std::move(seen);
  return true;
}

}  // namespace

void decodeStateInto(std::string content, state& s) {
  if (decodeOwnForm(content, s)) return;
  static const std::vector<std::string_view> keys = {"node_id", "seen"};
  auto doc = readJSON(std::move(content), readMode::wholeText, /*lenientNumbers=*/true);
  if (!doc) return;
  jsonValue root = rootOf(*doc);
  if (!root.isObject()) return;
  forEachMemberInOrder(root, [&](std::string_view name, jsonValue v) {
    int k = matchKey(name, keys);
    if (k == 0) {
      if (v.isString()) s.NodeID.assign(v.text());
    } else if (k == 1) {
      if (v.isNull()) {
        s.Seen.clear();
      } else if (v.isObject()) {
        forEachMemberInOrder(v, [&](std::string_view day, jsonValue chain) {
          s.Seen.insert_or_assign(std::string(day),
                                  chain.isString() ? std::string(chain.text()) : std::string());
        });
      }
    }
  });
}

}  // namespace witness

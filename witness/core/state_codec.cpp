#include "witness/core/state_codec.h"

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

void decodeStateInto(std::string content, state& s) {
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

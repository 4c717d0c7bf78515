#include "witness/core/json/json_keys.h"

namespace witness {

void settleObject(jsonDoc& d, std::size_t at, std::vector<memberKey>& keys) {
  jsonNode* nodes = d.nodes.data();
  std::size_t stop = at + nodes[at].word;
  keys.clear();
  bool ascending = true;
  for (std::size_t k = at + 1; k < stop;) {
    memberKey m = memberKeyAt(d, k);
    if (!keys.empty() && !keyLess(keys.back(), m)) ascending = false;
    keys.push_back(m);
    const jsonNode& v = nodes[k + 1];
    k += 1 + ((v.kind == jsonKind::array || v.kind == jsonKind::object) ? v.word : 1);
  }
  if (ascending) {
    nodes[at].size = static_cast<std::uint32_t>(keys.size());
    nodes[at].flags |= kSortedKeys;
    return;
  }
  sortKeys(keys.data(), keys.data() + keys.size(), keyThenPositionLess);
  // In each run of equal keys only the last (latest in the document) stays
  // live. The live keys ascend in document order when, taken in key order,
  // their positions ascend.
  std::uint32_t live = 0;
  std::size_t lastLive = 0;
  bool liveAscend = true;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i + 1 < keys.size() && sameKey(keys[i], keys[i + 1])) {
      nodes[keys[i].at].flags |= kDeadMember;
      continue;
    }
    if (live != 0 && keys[i].at < lastLive) liveAscend = false;
    lastLive = keys[i].at;
    ++live;
  }
  nodes[at].size = live;
  if (liveAscend) nodes[at].flags |= kSortedKeys;
}

}  // namespace witness

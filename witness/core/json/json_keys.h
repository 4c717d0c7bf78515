// Object keys on the tape: the one rule that settles an object when it closes
// (the later of two members with the same key wins; the object is flagged
// kSortedKeys exactly when its live keys already ascend in document order),
// and the byte order of keys that the canonical writer sorts by. Pure: no I/O.
// Internal to witness/core: used by the reader, the builder and the writer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/json/json_bytes.h"
#include "witness/core/json/json_value.h"

namespace witness {

// A key node of an object: its prefix (keyPrefix), its bytes and its index.
struct memberKey {
  std::uint64_t prefix;
  std::string_view key;
  std::size_t at;
};

inline memberKey memberKeyAt(const jsonDoc& d, std::size_t at) {
  const jsonNode& n = d.nodes[at];
  const std::string& store = (n.flags & kInExtra) ? d.extra : d.source;
  const char* s = store.data() + n.word;
  return memberKey{keyPrefix(s, n.size, store.data() + store.size()), std::string_view(s, n.size),
                   at};
}

// Byte order of the keys: the prefixes decide unless they are equal.
inline bool keyLess(const memberKey& a, const memberKey& b) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  return a.key < b.key;
}

inline bool sameKey(const memberKey& a, const memberKey& b) {
  return a.prefix == b.prefix && a.key == b.key;
}

// Byte order of the keys, equal keys by position.
inline bool keyThenPositionLess(const memberKey& a, const memberKey& b) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  int c = a.key.compare(b.key);
  return c != 0 ? c < 0 : a.at < b.at;
}

// Sorts a small run (insertion sort) or a larger one (std::sort) by less.
template <class Less>
void sortKeys(memberKey* first, memberKey* last, Less less) {
  if (last - first > 16) {
    std::sort(first, last, less);
    return;
  }
  for (memberKey* i = first + 1; i < last; ++i) {
    memberKey m = *i;
    memberKey* j = i;
    for (; j > first && less(m, j[-1]); --j) *j = j[-1];
    *j = m;
  }
}

// Settles the object that was just closed at index `at` of d (its span is
// set): among members with the same key only the last stays live, the others
// are flagged kDeadMember; sets the live member count; flags kSortedKeys when
// the live keys ascend in document order, and only then. `scratch` is reusable
// working space.
void settleObject(jsonDoc& d, std::size_t at, std::vector<memberKey>& scratch);

}  // namespace witness

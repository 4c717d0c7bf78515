#include "witness/core/json/json_writer.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_keys.h"
#include "witness/core/json/json_number_text.h"
#include "witness/core/json/json_sink.h"
#include "witness/core/json/json_string_text.h"

// The canonical walk over the tape, the scalar text and the payload digest.

namespace witness {
namespace {

// Room that the canonical writer makes before each step: enough for a comma,
// a short key with its colon and quotes, and a number or short string.
constexpr std::size_t kStepRoom = 64;

// Writes the string text of the string node at `at`. Its store may be read
// past the string's end.
inline void writeStringAt(sink& o, const jsonDoc& d, std::size_t at) {
  const jsonNode& n = d.nodes[at];
  const std::string& store = (n.flags & kInExtra) ? d.extra : d.source;
  writeString(o, store.data() + n.word, n.size, store.data() + store.size(), false);
}

inline std::size_t spanAt(const jsonNode* nodes, std::size_t at) {
  const jsonNode& n = nodes[at];
  return (n.kind == jsonKind::array || n.kind == jsonKind::object) ? n.word : 1;
}

// Writes a scalar, or an empty container that spans one node.
// REQUIRES: kStepRoom bytes of room.
inline void writeScalar(sink& o, const jsonDoc& d, std::size_t at) {
  const jsonNode& n = d.nodes[at];
  switch (n.kind) {
    case jsonKind::null:
      std::memcpy(o.p, "null", 4);
      o.p += 4;
      break;
    case jsonKind::boolean:
      if (n.word != 0) {
        std::memcpy(o.p, "true", 4);
        o.p += 4;
      } else {
        std::memcpy(o.p, "false", 5);
        o.p += 5;
      }
      break;
    case jsonKind::number:
      writeNumber(o, n);
      break;
    case jsonKind::string:
      writeStringAt(o, d, at);
      break;
    // Containers come here only as members of a flat object, where every
    // member spans one node, so they are empty.
    case jsonKind::array:
      std::memcpy(o.p, "[]", 2);
      o.p += 2;
      break;
    case jsonKind::object:
      std::memcpy(o.p, "{}", 2);
      o.p += 2;
      break;
  }
}

// One open container of the canonical writer.
struct frame {
  std::size_t next;  // array or key-ordered object: tape index of the next element
                     // or key; other objects: index into `order` of the next member
  std::size_t end;   // end of the same range
  std::size_t orderFrom;  // other objects: where their members start in `order`
  enum : std::uint8_t { array, tapeObject, sortedObject } how;
};

// Writes a key and its colon; a long key may leave less than kStepRoom bytes
// of room. REQUIRES: kStepRoom bytes of room.
inline void writeKey(sink& o, const jsonDoc& d, std::size_t at) {
  writeStringAt(o, d, at);
  putByte(o, ':');
}

// Writes the object at `at` whose members are all scalars or empty containers
// and none was replaced, so each spans one node: no frame is needed. Sorted in
// a local array when small, else on the shared scratch `order`.
// REQUIRES: kStepRoom bytes of room.
void writeFlatObject(sink& o, const jsonDoc& d, std::size_t at, std::vector<memberKey>& order) {
  const jsonNode& n = d.nodes[at];
  std::size_t end = at + n.word;
  *o.p++ = '{';
  if (n.flags & kSortedKeys) {
    for (std::size_t k = at + 1; k < end; k += 2) {
      room(o, kStepRoom);
      if (k != at + 1) *o.p++ = ',';
      writeKey(o, d, k);
      room(o, kStepRoom);  // a long key may have used it up
      writeScalar(o, d, k + 1);
    }
  } else {
    memberKey local[16];
    std::size_t from = order.size();
    memberKey* lo = local;
    if (n.size > 16) {
      order.resize(from + n.size);
      lo = order.data() + from;
    }
    memberKey* hi = lo;
    for (std::size_t k = at + 1; k < end; k += 2) *hi++ = memberKeyAt(d, k);
    sortKeys(lo, hi, keyLess);
    for (memberKey* m = lo; m < hi; ++m) {
      room(o, kStepRoom);
      if (m != lo) *o.p++ = ',';
      writeKey(o, d, m->at);
      room(o, kStepRoom);
      writeScalar(o, d, m->at + 1);
    }
    order.resize(from);
  }
  room(o, 1);
  *o.p++ = '}';
}

void writeCanonicalTo(sink& o, jsonValue v) {
  const jsonDoc& d = *v.doc;
  const jsonNode* nodes = d.nodes.data();
  std::vector<frame> stack;
  std::vector<memberKey> order;
  auto skipDead = [nodes](std::size_t at, std::size_t end) {
    while (at < end && (nodes[at].flags & kDeadMember)) at += 1 + spanAt(nodes, at + 1);
    return at;
  };

  std::size_t i = v.at;  // the value to write next
  for (;;) {
    room(o, kStepRoom);
    const jsonNode& n = nodes[i];
    if (n.kind == jsonKind::array) {
      if (n.size == 0) {
        std::memcpy(o.p, "[]", 2);
        o.p += 2;
      } else {
        *o.p++ = '[';
        stack.push_back(frame{i + 1 + spanAt(nodes, i + 1), i + n.word, 0, frame::array});
        ++i;
        continue;
      }
    } else if (n.kind == jsonKind::object) {
      std::size_t end = i + n.word;
      std::size_t first = skipDead(i + 1, end);
      if (first == end) {
        std::memcpy(o.p, "{}", 2);
        o.p += 2;
      } else if (n.word == 1 + 2 * std::size_t{n.size}) {
        // Only scalar members and none replaced (the common row): no frame needed.
        writeFlatObject(o, d, i, order);
      } else if (n.flags & kSortedKeys) {
        *o.p++ = '{';
        writeKey(o, d, first);
        stack.push_back(frame{first + 1 + spanAt(nodes, first + 1), end, 0, frame::tapeObject});
        i = first + 1;
        continue;
      } else {
        std::size_t from = order.size();
        for (std::size_t k = first; k < end; k = skipDead(k + 1 + spanAt(nodes, k + 1), end))
          order.push_back(memberKeyAt(d, k));
        sortKeys(order.data() + from, order.data() + order.size(), keyLess);
        *o.p++ = '{';
        writeKey(o, d, order[from].at);
        i = order[from].at + 1;
        stack.push_back(frame{from + 1, order.size(), from, frame::sortedObject});
        continue;
      }
    } else {
      writeScalar(o, d, i);
    }

    // The value at i is complete: move on to the next sibling, closing every
    // container that has none left.
    for (;;) {
      if (stack.empty()) return;
      room(o, kStepRoom);
      frame& f = stack.back();
      if (f.how == frame::array) {
        if (f.next < f.end) {
          *o.p++ = ',';
          i = f.next;
          f.next += spanAt(nodes, i);
          break;
        }
        *o.p++ = ']';
      } else if (f.how == frame::tapeObject) {
        f.next = skipDead(f.next, f.end);
        if (f.next < f.end) {
          *o.p++ = ',';
          writeKey(o, d, f.next);
          i = f.next + 1;
          f.next = i + spanAt(nodes, i);
          break;
        }
        *o.p++ = '}';
      } else {
        if (f.next < f.end) {
          *o.p++ = ',';
          std::size_t key = order[f.next++].at;
          writeKey(o, d, key);
          i = key + 1;
          break;
        }
        *o.p++ = '}';
        order.resize(f.orderFrom);
      }
      stack.pop_back();
    }
  }
}

}  // namespace

void writeJSONScalar(std::string& out, jsonValue v) {
  sink o = stringSink(out, kStepRoom);
  writeScalar(o, *v.doc, v.at);
  finishString(o);
}

void writeCanonical(std::string& out, jsonValue v) {
  sink o = stringSink(out, 256);
  writeCanonicalTo(o, v);
  finishString(o);
}

std::string canonical(jsonValue v) {
  std::string out;
  writeCanonical(out, v);
  return out;
}

std::string payloadDigest(jsonValue payload) {
  sha256StreamPtr hash = newSha256();
  std::unique_ptr<char[]> buffer(new char[kHashChunk]);
  sink o{buffer.get(), buffer.get() + kHashChunk, buffer.get(), nullptr, hash.get()};
  writeCanonicalTo(o, payload);
  flushHash(o);
  return sha256FinishHex(*hash);
}

}  // namespace witness

/*
 * Appends nodes to one flat tape where a container precedes its contents and end() fills in its
 * span afterwards. Open containers are remembered by index, because growth of the tape may move
 * the nodes.
 */
#include "witness/core/json/json_builder.h"

#include <bit>
#include <cstdint>
#include <utility>

#include "witness/core/json/json_keys.h"

namespace witness {

void jsonBuilder::null() { doc.nodes.push_back(jsonNode{}); }

void jsonBuilder::boolean(bool b) {
  doc.nodes.push_back(jsonNode{jsonKind::boolean, 0, 0, 0, b ? 1u : 0u});
}

void jsonBuilder::number(double d) {
  jsonNode n{jsonKind::number, 0, 0, 0, 0};
  n.setBits(std::bit_cast<std::uint64_t>(d));
  doc.nodes.push_back(n);
}

void jsonBuilder::string(std::string_view s) {
  // The last field is the text's offset in extra, so it must be read before the append.
  jsonNode n{jsonKind::string, kInExtra, 0, static_cast<std::uint32_t>(s.size()),
             static_cast<std::uint32_t>(doc.extra.size())};
  doc.extra.append(s);
  doc.nodes.push_back(n);
}

void jsonBuilder::beginArray() {
  open.push_back(doc.nodes.size());
  doc.nodes.push_back(jsonNode{jsonKind::array, 0, 0, 0, 0});
}

void jsonBuilder::beginObject() {
  open.push_back(doc.nodes.size());
  doc.nodes.push_back(jsonNode{jsonKind::object, 0, 0, 0, 0});
}

// Needs an open container. For [1,[2]] the inner array gets span 2 and the outer 4; stepping by
// span then counts two elements, not three.
void jsonBuilder::end() {
  std::size_t at = open.back();
  open.pop_back();
  jsonNode& n = doc.nodes[at];
  n.word = static_cast<std::uint32_t>(doc.nodes.size() - at);
  if (n.kind == jsonKind::array) {
    std::uint32_t count = 0;
    for (std::size_t i = at + 1; i < at + n.word; i += jsonValue{&doc, i}.span()) ++count;
    n.size = count;
  } else {
    std::vector<memberKey> scratch;
    settleObject(doc, at, scratch);
  }
}

void jsonBuilder::copy(jsonValue v) {
  // Walk the source subtree in tape order; containers keep their spans and
  // counts, so only string bytes need moving.
  std::size_t end = v.at + v.span();
  for (std::size_t i = v.at; i < end; ++i) {
    jsonNode n = v.doc->nodes[i];
    if (n.kind == jsonKind::string) {
      std::string_view s = jsonValue{v.doc, i}.text();
      // The bytes now live in this document's extra, even if they came from the other's source.
      n.flags = static_cast<std::uint8_t>(n.flags | kInExtra);
      n.word = static_cast<std::uint32_t>(doc.extra.size());
      doc.extra.append(s);
    }
    doc.nodes.push_back(n);
  }
}

// The first node appended becomes the root; the builder's document is moved out.
jsonDoc jsonBuilder::finish() {
  doc.root = 0;
  return std::move(doc);
}

}  // namespace witness

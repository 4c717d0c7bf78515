// The JSON value model: a document held as one contiguous tape of nodes in
// document order, with string bytes kept in the source text or in a side arena.
// Pure: no I/O. Nothing here recurses, so documents nested 10000 deep are safe
// to build, walk, copy and destroy on a small stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/json/json_tape.h"

namespace witness {

// An owned JSON document. `root` is the index of the node that the document
// stands for (0 for a freshly read text; record binding may point it at a
// member, such as a day record's payload, to avoid copying).
struct jsonDoc {
  std::string source;           // the text that was read (strings may point into it)
  std::string extra;            // decoded string bytes that differ from the source
  jsonTape nodes;               // preorder tape
  std::size_t root = 0;
};

// A read-only handle on one node of a document. Cheap to copy; valid while the
// document lives and is not modified.
struct jsonValue {
  const jsonDoc* doc = nullptr;
  std::size_t at = 0;

  const jsonNode& node() const { return doc->nodes[at]; }
  jsonKind kind() const { return node().kind; }
  bool isNull() const { return kind() == jsonKind::null; }
  bool isBool() const { return kind() == jsonKind::boolean; }
  bool isNumber() const { return kind() == jsonKind::number; }
  bool isString() const { return kind() == jsonKind::string; }
  bool isArray() const { return kind() == jsonKind::array; }
  bool isObject() const { return kind() == jsonKind::object; }

  // REQUIRES: isBool().
  bool boolean() const { return node().word != 0; }
  // REQUIRES: isNumber().
  double number() const;
  // REQUIRES: isString(). The bytes are well-formed UTF-8 when the document was read.
  std::string_view text() const;
  // Element count of an array, live member count of an object, 0 otherwise.
  std::size_t size() const;
  // Nodes in this value's subtree, itself included.
  std::size_t span() const;

  // Member value by exact key, or an invalid handle (doc == nullptr).
  // REQUIRES: isObject().
  jsonValue find(std::string_view key) const;
  bool valid() const { return doc != nullptr; }
};

inline jsonValue rootOf(const jsonDoc& d) { return jsonValue{&d, d.root}; }

// Iteration over array elements: for (jsonValue e : elements(arr)).
struct jsonElementIter {
  const jsonDoc* doc;
  std::size_t at;
  jsonValue operator*() const { return jsonValue{doc, at}; }
  jsonElementIter& operator++();
  bool operator==(const jsonElementIter& o) const { return at == o.at; }
};
struct jsonElements {
  jsonValue v;
  jsonElementIter begin() const;
  jsonElementIter end() const;
};
// REQUIRES: v.isArray().
inline jsonElements elements(jsonValue v) { return jsonElements{v}; }

// Iteration over live object members in document order:
// for (auto [key, value] : members(obj)).
struct jsonMember {
  std::string_view key;
  jsonValue value;
};
struct jsonMemberIter {
  const jsonDoc* doc;
  std::size_t at;  // index of a live key node, or the end
  std::size_t end;
  jsonMember operator*() const;
  jsonMemberIter& operator++();
  bool operator==(const jsonMemberIter& o) const { return at == o.at; }
};
struct jsonMembers {
  jsonValue v;
  jsonMemberIter begin() const;
  jsonMemberIter end() const;
};
// REQUIRES: v.isObject().
inline jsonMembers members(jsonValue v) { return jsonMembers{v}; }

// True when a and b hold the same value: same kinds, numbers with the same bits
// (so 0 and -0 differ), strings with the same bytes, arrays element by element
// and objects with the same live keys mapped to equal values, in any order.
bool operator==(jsonValue a, jsonValue b);

}  // namespace witness

/*
 * Walks the node tape behind a jsonValue handle. Iterators step from sibling to sibling by adding
 * subtree spans, so a nested value is passed over without visiting its nodes, and strings are
 * views cut from the document's own stores. Inside an object each member is a key node followed by
 * its value; dead members stay on the tape and are stepped over. Lookup and equality are built on
 * these iterators.
 */
#include "witness/core/json/json_value.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace witness {
namespace {

// For a string node, word is the byte offset and size the length in the store that the flag picks.
// The view points into the document.
std::string_view stringAt(const jsonDoc& d, std::size_t at) {
  const jsonNode& n = d.nodes[at];
  const std::string& store = (n.flags & kInExtra) ? d.extra : d.source;
  return std::string_view(store).substr(n.word, n.size);
}

// A container keeps its span in word, itself counted: [true,null] spans 3.
std::size_t spanAt(const jsonDoc& d, std::size_t at) {
  const jsonNode& n = d.nodes[at];
  return (n.kind == jsonKind::array || n.kind == jsonKind::object) ? n.word : 1;
}

// Index of the first live key at or after `at` within an object ending at `end`.
std::size_t skipDead(const jsonDoc& d, std::size_t at, std::size_t end) {
  while (at < end && (d.nodes[at].flags & kDeadMember)) at += 1 + spanAt(d, at + 1);
  // In {"b":1,"a":[true,null],"b":"x"} with the object at 0, the dead key at 1 and its one-node
  // value are passed by 1 + 1, landing on key a at 3.
  return at;
}

}  // namespace

double jsonValue::number() const {
  const jsonNode& n = node();
  // Stored as signed integer bits, not as a double, so it may round here: 9007199254740993 gives
  // 9007199254740992.
  if (n.flags & kExactInt) return static_cast<double>(static_cast<std::int64_t>(n.bits()));
  return std::bit_cast<double>(n.bits());
}

std::string_view jsonValue::text() const { return stringAt(*doc, at); }

std::size_t jsonValue::size() const {
  const jsonNode& n = node();
  return (n.kind == jsonKind::array || n.kind == jsonKind::object) ? n.size : 0;
}

std::size_t jsonValue::span() const { return spanAt(*doc, at); }

jsonValue jsonValue::find(std::string_view key) const {
  for (jsonMember m : members(*this))
    if (m.key == key) return m.value;
  return jsonValue{};
}

jsonElementIter& jsonElementIter::operator++() {
  at += spanAt(*doc, at);
  return *this;
}

jsonElementIter jsonElements::begin() const { return jsonElementIter{v.doc, v.at + 1}; }
// An empty array spans 1, so begin equals end.
jsonElementIter jsonElements::end() const { return jsonElementIter{v.doc, v.at + v.span()}; }

jsonMember jsonMemberIter::operator*() const {
  return jsonMember{stringAt(*doc, at), jsonValue{doc, at + 1}};
}

jsonMemberIter& jsonMemberIter::operator++() {
  at = skipDead(*doc, at + 1 + spanAt(*doc, at + 1), end);
  return *this;
}

jsonMemberIter jsonMembers::begin() const {
  std::size_t end = v.at + v.span();
  return jsonMemberIter{v.doc, skipDead(*v.doc, v.at + 1, end), end};
}

jsonMemberIter jsonMembers::end() const {
  std::size_t end = v.at + v.span();
  return jsonMemberIter{v.doc, end, end};
}

bool operator==(jsonValue a, jsonValue b) {
  // Pairs still to compare, in place of recursion; their order is free, since one mismatch settles
  // the result.
  std::vector<std::pair<jsonValue, jsonValue>> work{{a, b}};
  std::vector<jsonMember> ma, mb;
  auto byKey = [](const jsonMember& x, const jsonMember& y) { return x.key < y.key; };
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x.kind() != y.kind()) return false;
    switch (x.kind()) {
      case jsonKind::null:
        break;
      case jsonKind::boolean:
        if (x.boolean() != y.boolean()) return false;
        break;
      case jsonKind::number:
        if (std::bit_cast<std::uint64_t>(x.number()) != std::bit_cast<std::uint64_t>(y.number()))
          return false;
        break;
      case jsonKind::string:
        if (x.text() != y.text()) return false;
        break;
      case jsonKind::array: {
        if (x.size() != y.size()) return false;
        auto i = elements(x).begin(), j = elements(y).begin();
        // Equal sizes keep j in range, so testing i is enough.
        for (; i != elements(x).end(); ++i, ++j) work.emplace_back(*i, *j);
        break;
      }
      case jsonKind::object: {
        if (x.size() != y.size()) return false;
        ma.clear();
        mb.clear();
        for (jsonMember m : members(x)) ma.push_back(m);
        for (jsonMember m : members(y)) mb.push_back(m);
        // Sorting lines up equal keys whatever the order of the members.
        std::sort(ma.begin(), ma.end(), byKey);
        std::sort(mb.begin(), mb.end(), byKey);
        for (std::size_t i = 0; i < ma.size(); ++i) {
          if (ma[i].key != mb[i].key) return false;
          work.emplace_back(ma[i].value, mb[i].value);
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace witness

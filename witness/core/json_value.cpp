/*
 * Gives access to JSON held as a flat tape of nodes, builds such tapes and compares values. A
 * container's descendants follow it directly and its word holds the number of nodes it spans,
 * itself included, so stepping to a sibling means adding a span. Object members lie as a key node
 * followed by the value, and iteration passes over keys flagged dead. The builder appends in the
 * same order and fills in a span only when a container ends, so each begin needs its end before
 * finish.
 */
#include "witness/core/json_value.h"

#include "witness/core/json_keys.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace witness {
namespace {

std::string_view stringAt(const jsonDoc& d, std::size_t at) {
  const jsonNode& n = d.nodes[at];
  const std::string& store = (n.flags & kInExtra) ? d.extra : d.source;
  // For a string, word is a byte offset into the chosen store. The view borrows that store, so one
  // into extra may dangle once extra grows.
  return std::string_view(store).substr(n.word, n.size);
}

// For [1,[2,3]] the tape has five nodes: the outer array spans 5, the inner one 3 and each number
// 1.
std::size_t spanAt(const jsonDoc& d, std::size_t at) {
  const jsonNode& n = d.nodes[at];
  return (n.kind == jsonKind::array || n.kind == jsonKind::object) ? n.word : 1;
}

// Index of the first live key at or after `at` within an object ending at `end`.
std::size_t skipDead(const jsonDoc& d, std::size_t at, std::size_t end) {
  while (at < end && (d.nodes[at].flags & kDeadMember)) at += 1 + spanAt(d, at + 1);
  return at;
}

}  // namespace

double jsonValue::number() const {
  const jsonNode& n = node();
  // Exact integers are stored as int64 bits, not as a double. Beyond 2^53 the conversion rounds:
  // 9007199254740993 reads as 9007199254740992.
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
  // Linear scan in tape order, so looking up many keys in a large object costs a full pass for
  // each.
  for (jsonMember m : members(*this))
    if (m.key == key) return m.value;
  return jsonValue{};
}

jsonElementIter& jsonElementIter::operator++() {
  at += spanAt(*doc, at);
  return *this;
}

jsonElementIter jsonElements::begin() const { return jsonElementIter{v.doc, v.at + 1}; }
jsonElementIter jsonElements::end() const { return jsonElementIter{v.doc, v.at + v.span()}; }

jsonMember jsonMemberIter::operator*() const {
  return jsonMember{stringAt(*doc, at), jsonValue{doc, at + 1}};
}

jsonMemberIter& jsonMemberIter::operator++() {
  // The value is at + 1; its span must be added too, or a nested container's nodes would be taken
  // for keys.
  at = skipDead(*doc, at + 1 + spanAt(*doc, at + 1), end);
  return *this;
}

jsonMemberIter jsonMembers::begin() const {
  std::size_t end = v.at + v.span();
  // Dead members at the front are skipped here, so an object with no live member has begin equal
  // to end.
  return jsonMemberIter{v.doc, skipDead(*v.doc, v.at + 1, end), end};
}

jsonMemberIter jsonMembers::end() const {
  std::size_t end = v.at + v.span();
  return jsonMemberIter{v.doc, end, end};
}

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
  jsonNode n{jsonKind::string, kInExtra, 0, static_cast<std::uint32_t>(s.size()),
             static_cast<std::uint32_t>(doc.extra.size())};
  // Must follow the node's construction, which took the string's offset from the length of extra
  // before the append.
  doc.extra.append(s);
  doc.nodes.push_back(n);
}

void jsonBuilder::beginArray() {
  // An index, not a pointer, since later appends may move the nodes.
  open.push_back(doc.nodes.size());
  doc.nodes.push_back(jsonNode{jsonKind::array, 0, 0, 0, 0});
}

void jsonBuilder::beginObject() {
  open.push_back(doc.nodes.size());
  doc.nodes.push_back(jsonNode{jsonKind::object, 0, 0, 0, 0});
}

void jsonBuilder::end() {
  std::size_t at = open.back();
  open.pop_back();
  jsonNode& n = doc.nodes[at];
  n.word = static_cast<std::uint32_t>(doc.nodes.size() - at);
  if (n.kind == jsonKind::array) {
    std::uint32_t count = 0;
    // Hops by span to count direct elements only: [1,[2,3]] visits offsets 1 and 2, then stops at
    // 5 with a count of 2.
    for (std::size_t i = at + 1; i < at + n.word; i += spanAt(doc, i)) ++count;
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
  // Steps node by node, not by span, so nested and dead nodes are copied too and the copied spans
  // stay right.
  for (std::size_t i = v.at; i < end; ++i) {
    jsonNode n = v.doc->nodes[i];
    if (n.kind == jsonKind::string) {
      std::string_view s = stringAt(*v.doc, i);
      n.flags = static_cast<std::uint8_t>(n.flags | kInExtra);
      n.word = static_cast<std::uint32_t>(doc.extra.size());
      doc.extra.append(s);
    }
    doc.nodes.push_back(n);
  }
}

jsonDoc jsonBuilder::finish() {
  doc.root = 0;
  return std::move(doc);
}

bool operator==(jsonValue a, jsonValue b) {
  std::vector<std::pair<jsonValue, jsonValue>> work{{a, b}};
  std::vector<jsonMember> ma, mb;
  auto byKey = [](const jsonMember& x, const jsonMember& y) { return x.key < y.key; };
  while (!work.empty()) {
    // Copies the pair, because pop_back and later emplace_back calls would invalidate a reference
    // into work.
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
        // Comparing bits keeps 0 and -0 apart, while 1 and 1.0 are equal because number() turns
        // both into the same double.
        if (std::bit_cast<std::uint64_t>(x.number()) != std::bit_cast<std::uint64_t>(y.number()))
          return false;
        break;
      case jsonKind::string:
        if (x.text() != y.text()) return false;
        break;
      case jsonKind::array: {
        if (x.size() != y.size()) return false;
        auto i = elements(x).begin(), j = elements(y).begin();
        // Only i is tested against its end; the equal sizes checked above keep j in step.
        for (; i != elements(x).end(); ++i, ++j) work.emplace_back(*i, *j);
        break;
      }
      case jsonKind::object: {
        if (x.size() != y.size()) return false;
        ma.clear();
        mb.clear();
        for (jsonMember m : members(x)) ma.push_back(m);
        for (jsonMember m : members(y)) mb.push_back(m);
        // Sorting both sides makes member order irrelevant: {"a":1,"b":2} equals {"b":2,"a":1}.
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

/*
 * Turns parsed JSON documents into anchors, day records and node summaries, or into a text that
 * says which value was at fault. The binders check the root's type, then visit object members in
 * document order and look up their names with matchKey, so later members take effect after earlier
 * ones. The first fault is kept in a local string that the visiting lambda tests, and it fails the
 * whole result. Anchor views point into the document they came from, while a day record takes its
 * document over.
 */
#include "witness/core/ledger/records.h"

#include <unordered_map>
#include <utility>

#include "witness/core/ledger/day_members.h"
#include "witness/core/json/json_builder.h"
#include "witness/core/json/json_reader.h"

namespace witness {
namespace {

std::string wrongType(std::string_view what, jsonKind got, std::string_view want) {
  std::string e(what);
  e += " is ";
  e += kindName(got);
  e += ", expected ";
  e += want;
  return e;
}

// Sets `field` from a text member: a string sets it, null leaves it, anything
// else is a fault.
std::string bindText(std::string_view record, std::string_view key, jsonValue v,
                     std::string& field) {
  if (v.isString()) {
    field.assign(v.text());
    return {};
  }
  if (v.isNull()) return {};
  return wrongType(std::string(record) + " member \"" + std::string(key) + "\"", v.kind(),
                   "a string");
}

// The order matters: bindAnchorViews picks the field by index, 0 for Day, 1 for PayloadHash and 2
// for ChainHash.
const std::vector<std::string_view> kAnchorKeys = {kDayKey, kPayloadHashKey, kChainHashKey};

}  // namespace

std::string_view kindName(jsonKind k) {
  switch (k) {
    case jsonKind::null: return "null";
    case jsonKind::boolean: return "a boolean";
    case jsonKind::number: return "a number";
    case jsonKind::string: return "a string";
    case jsonKind::array: return "an array";
    case jsonKind::object: return "an object";
  }
  return "a value";
}

bool foldEquals(std::string_view name, std::string_view key) {
  std::size_t i = 0, j = 0;
  // i counts bytes of name and j letters of key, since a folded character may take two or three
  // bytes. A sequence cut off at the end gives a shorter substr, matches neither letter and ends
  // in false.
  while (i < name.size() && j < key.size()) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    char folded;
    if (c < 0x80) {
      folded = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
      i += 1;
    } else if (name.substr(i, 2) == "\xC5\xBF") {  // U+017F LATIN SMALL LETTER LONG S
      folded = 's';
      i += 2;
    } else if (name.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A KELVIN SIGN
      folded = 'k';
      i += 3;
    } else {
      return false;  // no other character folds to an ASCII letter
    }
    if (folded != key[j]) return false;
    ++j;
  }
  // Both must be used up: "days" against "day" stops with i at 3 of 4 and is no match.
  return i == name.size() && j == key.size();
}

// The exact pass covers all keys before the folding pass starts. The index returned is what the
// callers use to choose a field.
int matchKey(std::string_view name, const std::vector<std::string_view>& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (name == keys[i]) return static_cast<int>(i);
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (foldEquals(name, keys[i])) return static_cast<int>(i);
  return -1;
}

std::expected<std::vector<anchorView>, std::string> bindAnchorViews(const jsonDoc& doc) {
  std::vector<anchorView> out;
  jsonValue root = rootOf(doc);
  if (root.isNull()) return out;
  if (!root.isArray()) return std::unexpected(wrongType("anchor list", root.kind(), "an array"));
  out.reserve(root.size());
  std::size_t position = 0;
  for (jsonValue e : elements(root)) {
    // Counted from 1 and before the null check, so null entries keep their place in the numbering
    // of faults.
    ++position;
    // Added before the null check too, so a null element still yields an entry, with empty fields.
    anchorView& a = out.emplace_back();
    if (e.isNull()) continue;
    if (!e.isObject())
      return std::unexpected(
          wrongType("anchor #" + std::to_string(position), e.kind(), "an object"));
    std::string fault;
    forEachMemberInOrder(e, [&](std::string_view name, jsonValue v) {
      // The visit cannot be stopped early, so members after a fault are passed over and the first
      // fault stands.
      if (!fault.empty()) return;
      int k = matchKey(name, kAnchorKeys);
      if (k < 0) return;
      std::string_view* field = k == 0 ? &a.Day : k == 1 ? &a.PayloadHash : &a.ChainHash;
      // The record's name is spelled out only for a fault: a listing holds
      // many thousands of anchors.
      if (v.isString()) {
        *field = v.text();
      } else if (!v.isNull()) {
        // Reached only for a value that is neither string nor null, so bindText just words the
        // fault and leaves ignored untouched.
        std::string ignored;
        fault = bindText("anchor #" + std::to_string(position), kAnchorKeys[k], v, ignored);
      }
    });
    if (!fault.empty()) return std::unexpected(fault);
  }
  return out;
}

std::expected<std::vector<anchor>, std::string> bindAnchors(const jsonDoc& doc) {
  auto views = bindAnchorViews(doc);
  if (!views) return std::unexpected(views.error());
  std::vector<anchor> out;
  out.reserve(views->size());
  for (const anchorView& v : *views)
    out.push_back({std::string(v.Day), std::string(v.PayloadHash), std::string(v.ChainHash)});
  return out;
}

std::expected<dayRecord, std::string> bindDayRecord(jsonDoc doc) {
  static const std::vector<std::string_view> keys = {kPayloadKey, kPayloadHashKey};
  dayRecord rec;
  jsonValue root = rootOf(doc);
  if (!root.isNull() && !root.isObject())
    return std::unexpected(wrongType("day record", root.kind(), "an object"));

  // The members that fill the payload, in document order; null empties it.
  std::vector<jsonValue> parts;
  std::string fault;
  if (root.isObject()) {
    forEachMemberInOrder(root, [&](std::string_view name, jsonValue v) {
      if (!fault.empty()) return;
      int k = matchKey(name, keys);
      if (k == 0) {
        if (v.isNull()) {
          // A null drops the payloads collected so far, but a later object can start again.
          parts.clear();
        } else if (v.isObject()) {
          parts.push_back(v);
        } else {
          fault = wrongType("day record member \"payload\"", v.kind(), "an object");
        }
      } else if (k == 1) {
        fault = bindText("day record", kPayloadHashKey, v, rec.PayloadHash);
      }
    });
  }
  if (!fault.empty()) return std::unexpected(fault);

  if (parts.size() == 1) {
    // The usual case: point the document at its payload, no copy.
    std::size_t at = parts[0].at;
    // The offset is read before this move, since parts refers to doc. PayloadBuilt stays false,
    // which makes receivedBytes return Payload.source.
    rec.Payload = std::move(doc);
    rec.Payload.root = at;
    return rec;
  }
  // No payload, or several to merge: later members replace earlier ones of the
  // same name.
  std::vector<jsonMember> merged;
  // Maps a name to its place in merged: {"a":1,"b":2} followed by {"b":3} keeps b second, now with
  // the value 3. Nested objects are replaced whole, not merged.
  std::unordered_map<std::string_view, std::size_t> slot;
  for (jsonValue part : parts) {
    for (jsonMember m : members(part)) {
      auto [it, fresh] = slot.try_emplace(m.key, merged.size());
      if (fresh) {
        merged.push_back(m);
      } else {
        merged[it->second].value = m.value;
      }
    }
  }
  jsonBuilder b;
  b.beginObject();
  for (const jsonMember& m : merged) {
    b.key(m.key);
    b.copy(m.value);
  }
  b.end();
  rec.Payload = b.finish();
  rec.PayloadBuilt = true;
  // Moved last, because the merged values refer to doc while the builder copies them.
  rec.Body = std::move(doc.source);
  return rec;
}

std::expected<nodeSummary, std::string> bindSummary(const jsonDoc& doc) {
  static const std::vector<std::string_view> keys = {"online"};
  nodeSummary s;
  jsonValue root = rootOf(doc);
  if (root.isNull()) return s;
  if (!root.isObject()) return std::unexpected(wrongType("node summary", root.kind(), "an object"));
  std::string fault;
  forEachMemberInOrder(root, [&](std::string_view name, jsonValue v) {
    // A null leaves the value of an earlier member, so 3 followed by null stays 3.
    if (!fault.empty() || matchKey(name, keys) != 0 || v.isNull()) return;
    const jsonNode& n = v.node();
    if (!v.isNumber()) {
      fault = wrongType("node summary member \"online\"", v.kind(), "an integer");
    } else if (n.flags & kExactInt) {
      s.Online = static_cast<std::int64_t>(n.bits());
    } else if ((n.flags & kIntLiteral) && v.number() == 0) {
      s.Online = 0;  // "-0"
    } else {
      // Reached by 2.5 and by 9223372036854775808, one above the largest signed 64-bit value.
      fault = "node summary member \"online\" is not an integer within 64 bits";
    }
  });
  if (!fault.empty()) return std::unexpected(fault);
  return s;
}

std::expected<dayRecord, std::string> readDayRecord(std::string body) {
  auto doc = readJSON(std::move(body), readMode::firstValue);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return bindDayRecord(std::move(*doc));
}

}  // namespace witness

// The fixed records the node reads from the platform (anchor listing, day
// record, node summary) and the rules that bind a JSON document to them:
// exact member names first, then names equal under case folding; the last
// member wins; a value of the wrong JSON type fails the whole body; null never
// does. Pure: no I/O.
//
// Naming: fields of records that mirror a wire or state-file object (these,
// `state`, `heartbeat`) are UpperCamel; every other name is lowerCamel.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/json/json_value.h"

namespace witness {

// One entry of the anchor listing.
struct anchor {
  std::string Day;
  std::string PayloadHash;
  std::string ChainHash;
};

// The day endpoint's record. Payload's root is always an object: the empty
// object when the body held no payload or a null one. The body's bytes as
// received stay with the record: as the payload document's source when one
// payload member is the payload, else in Body (the payload is then built).
struct dayRecord {
  jsonDoc Payload;
  std::string PayloadHash;
  std::string Body;  // the received bytes when Payload.source does not hold them
  bool PayloadBuilt = false;
};

// The bytes the record was bound from, exactly as received.
inline std::string& receivedBytes(dayRecord& r) { return r.PayloadBuilt ? r.Body : r.Payload.source; }

// The summary endpoint's record.
struct nodeSummary {
  std::int64_t Online = 0;
};

// True when member name `name` fills the field `key`: the same bytes, or the
// same text under simple case folding. REQUIRES: key is lower-case ASCII.
bool foldEquals(std::string_view name, std::string_view key);

// Index of the key in `keys` that member `name` fills, or -1. The keys of a
// record are distinct under folding, so an exact match and a folded one never
// point at different keys.
int matchKey(std::string_view name, const std::vector<std::string_view>& keys);

// Visits every member of the object at v in document order, including members
// that a later member of the same name replaced; record binding sees them all.
// REQUIRES: v.isObject().
template <typename F>
void forEachMemberInOrder(jsonValue v, F&& f) {
  const jsonDoc& d = *v.doc;
  std::size_t end = v.at + v.span();
  for (std::size_t k = v.at + 1; k < end;) {
    jsonValue key{&d, k}, value{&d, k + 1};
    f(key.text(), value);
    k += 1 + value.span();
  }
}

// One entry of the anchor listing as bound from a page: views of the page
// document's texts, valid while the document lives (a page of many anchors
// is bound without a heap block per text).
struct anchorView {
  std::string_view Day;
  std::string_view PayloadHash;
  std::string_view ChainHash;
};

// Binds a listing page: an array of anchor objects, or null for no anchors.
std::expected<std::vector<anchorView>, std::string> bindAnchorViews(const jsonDoc& doc);

// The same, with the texts copied.
std::expected<std::vector<anchor>, std::string> bindAnchors(const jsonDoc& doc);

// Binds a day record; takes the document so the payload need not be copied.
std::expected<dayRecord, std::string> bindDayRecord(jsonDoc doc);

// Reads body (its first JSON value) and binds it as a day record. Fails with
// the reader's or the binder's description.
std::expected<dayRecord, std::string> readDayRecord(std::string body);

// Binds the node summary. `online` must be an integer literal within the
// signed 64-bit range, or null.
std::expected<nodeSummary, std::string> bindSummary(const jsonDoc& doc);

// Name of a JSON kind for fault descriptions ("a number", "an array", ...).
std::string_view kindName(jsonKind k);

}  // namespace witness

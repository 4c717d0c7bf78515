/*
 * Writes the archive's catalogue as JSON text, reads it back, and tracks which records are held
 * and which are still owed. What encodeCatalog writes, decodeCatalog requires member by member, so
 * the two must change together. holdingsOf folds a catalogue's records into a set of keys and a
 * byte total, which addHeld and removeHeld then move in step. dropHeldOwed tests the owed list
 * against that set, so the holdings must be current before it runs.
 */
#include "witness/core/archive/archive_catalog.h"

#include <algorithm>
#include <charconv>

#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"

namespace witness {
namespace {

constexpr std::string_view kCatalogFormat = "witness-archive-catalog-1";

// Appends `"key":"value"`, after a comma unless it is the first member.
void putText(std::string& out, std::string_view key, std::string_view v) {
  // The last character tells whether a member came before, so out must already hold the object's
  // opening brace.
  if (out.back() != '{') out += ',';
  out += '"';
  out += key;
  out += "\":";
  writeJSONString(out, v, false);
}

template <typename T>
void putNumber(std::string& out, std::string_view key, T v) {
  // The longest 64-bit values, such as 18446744073709551615, take 20 characters, so 24 are enough.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  putText(out, key, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// The key of a (day, chain value): the chain value has a fixed length.
std::string heldKey(std::string_view day, std::string_view chain) {
  std::string k;
  k.reserve(chain.size() + 1 + day.size());
  // With the chain value first and of one length, a day that itself holds a slash cannot make two
  // pairs share a key.
  k += chain;
  k += '/';
  k += day;
  return k;
}

bool textOf(jsonValue o, std::string_view key, std::string& into) {
  jsonValue v = o.find(key);
  if (!v.valid() || !v.isString()) return false;
  into.assign(v.text());
  return true;
}

// The whole text must be one number within T's range: "12x" stops at the x, and "-1" for an
// unsigned T or too large a value sets ec, so each is refused.
template <typename T>
bool numberOf(jsonValue o, std::string_view key, T& into) {
  std::string t;
  if (!textOf(o, key, t) || t.empty()) return false;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), into);
  return ec == std::errc{} && end == t.data() + t.size();
}

}  // namespace

// Must stay byte for byte what encodeCatalog begins with. The closing bracket decides: with a
// record owed, a brace stands in its place. The string is static, so the view stays valid after
// the return.
std::string_view catalogHeadOwingNothing() {
  static const std::string head = "{\"format\":\"" + std::string(kCatalogFormat) + "\",\"owed\":[]";
  return head;
}

std::string encodeCatalog(const archiveCatalog& c) {
  std::string out = "{\"format\":\"" + std::string(kCatalogFormat) + "\",\"owed\":[";
  for (std::size_t i = 0; i < c.Owed.size(); ++i) {
    const owedRecord& r = c.Owed[i];
    out += i > 0 ? ",{" : "{";
    putText(out, "chain", r.Chain);
    putText(out, "day", r.Day);
    putText(out, "previous", r.Previous);
    putNumber(out, "tries", r.Tries);
    out += '}';
  }
  out += "],\"segments\":[";
  for (std::size_t i = 0; i < c.Segments.size(); ++i) {
    const catalogSegment& s = c.Segments[i];
    out += i > 0 ? ",{" : "{";
    putNumber(out, "changed", s.Stamp.changed);
    putNumber(out, "identity", s.Stamp.identity);
    putNumber(out, "modified", s.Stamp.modified);
    putText(out, "name", s.Name);
    out += ",\"records\":[";
    for (std::size_t k = 0; k < s.Records.size(); ++k) {
      const catalogRecord& r = s.Records[k];
      out += k > 0 ? ",{" : "{";
      putNumber(out, "at", r.Offset);
      putNumber(out, "bytes", r.Bytes);
      putText(out, "chain", r.Chain);
      putText(out, "day", r.Day);
      out += '}';
    }
    out += ']';
    // The records' closing bracket is now the last character, so putNumber still adds its comma.
    putNumber(out, "size", s.Stamp.size);
    out += '}';
  }
  out += "]}\n";
  return out;
}

// All or nothing: one bad member anywhere discards the whole catalogue, so a caller never gets a
// partial list of segments or owed records.
std::optional<archiveCatalog> decodeCatalog(std::string text) {
  auto doc = readJSON(std::move(text), readMode::wholeText);
  if (!doc) return std::nullopt;
  jsonValue root = rootOf(*doc);
  if (!root.isObject()) return std::nullopt;
  std::string format;
  if (!textOf(root, "format", format) || format != kCatalogFormat) return std::nullopt;
  jsonValue owed = root.find("owed"), segments = root.find("segments");
  if (!owed.valid() || !owed.isArray() || !segments.valid() || !segments.isArray())
    return std::nullopt;
  archiveCatalog c;
  for (jsonValue o : elements(owed)) {
    owedRecord r;
    if (!o.isObject() || !textOf(o, "day", r.Day) || !textOf(o, "chain", r.Chain) ||
        !textOf(o, "previous", r.Previous) || !numberOf(o, "tries", r.Tries))
      return std::nullopt;
    c.Owed.push_back(std::move(r));
  }
  for (jsonValue o : elements(segments)) {
    catalogSegment s;
    // Only an object is searched; anything else gets an empty value here and is refused by the
    // test below.
    jsonValue records = o.isObject() ? o.find("records") : jsonValue{};
    if (!o.isObject() || !textOf(o, "name", s.Name) || !numberOf(o, "size", s.Stamp.size) ||
        !numberOf(o, "modified", s.Stamp.modified) || !numberOf(o, "changed", s.Stamp.changed) ||
        !numberOf(o, "identity", s.Stamp.identity) || !records.valid() || !records.isArray())
      return std::nullopt;
    for (jsonValue e : elements(records)) {
      catalogRecord r;
      if (!e.isObject() || !textOf(e, "day", r.Day) || !textOf(e, "chain", r.Chain) ||
          !numberOf(e, "at", r.Offset) || !numberOf(e, "bytes", r.Bytes))
        return std::nullopt;
      s.Records.push_back(std::move(r));
    }
    c.Segments.push_back(std::move(s));
  }
  return c;
}

// Segment order matters: of two copies with 100 and then 90 bytes, addHeld counts the 100 and
// ignores the 90.
archiveHoldings holdingsOf(const archiveCatalog& c) {
  archiveHoldings h;
  for (const catalogSegment& s : c.Segments)
    for (const catalogRecord& r : s.Records) addHeld(h, r.Day, r.Chain, r.Bytes);
  return h;
}

bool holds(const archiveHoldings& h, std::string_view day, std::string_view chain) {
  return h.Held.contains(heldKey(day, chain));
}

bool addHeld(archiveHoldings& h, std::string_view day, std::string_view chain,
             std::uint64_t bytes) {
  if (!h.Held.insert(heldKey(day, chain)).second) return false;
  h.Bytes += bytes;
  return true;
}

void removeHeld(archiveHoldings& h, std::string_view day, std::string_view chain,
                std::uint64_t bytes) {
  if (h.Held.erase(heldKey(day, chain)) == 0) return;
  // The set keeps no sizes, so the caller passes the bytes it added; the minimum stops the
  // unsigned total from wrapping below zero.
  h.Bytes -= std::min(h.Bytes, bytes);
}

// The first entry wins: a later one for the same pair changes neither its Previous nor its Tries.
void addOwed(archiveCatalog& c, owedRecord r) {
  for (const owedRecord& o : c.Owed)
    if (o.Day == r.Day && o.Chain == r.Chain) return;
  c.Owed.push_back(std::move(r));
}

void dropHeldOwed(archiveCatalog& c, const archiveHoldings& h) {
  std::erase_if(c.Owed, [&](const owedRecord& r) { return holds(h, r.Day, r.Chain); });
}

}  // namespace witness

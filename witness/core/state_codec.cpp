#include "witness/core/state_codec.h"

#include <bit>
#include <cstring>
#include <optional>
#include <utility>

#include "witness/core/json/json_bytes.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/records.h"

namespace witness {

std::string encodeState(const state& s) {
  std::string out;
  out.reserve(32 + s.Seen.bytes.size() - s.Seen.unused + s.Seen.size() * 6);
  out += "{\"node_id\":";
  writeJSONString(out, s.NodeID, true);
  out += ",\"seen\":{";
  bool first = true;
  for (const auto& [day, chain] : s.Seen) {
    if (!first) out += ',';
    first = false;
    writeJSONString(out, day, true);
    out += ':';
    writeJSONString(out, chain, true);
  }
  out += "}}";
  return out;
}

namespace {

// The text of a plain string whose opening quote was just passed: printable
// ASCII without '"' or '\\', which reads as itself. Moves p past the closing
// quote; nothing when the string is not plain or not closed.
std::optional<std::string_view> plainString(const char*& p, const char* end) {
  const char* start = p;
#ifdef WITNESS_SSE2
  // Sixteen bytes at a time while they are all plain: none needs attention in
  // a JSON string and none is 0x7F.
  const __m128i del = _mm_set1_epi8(0x7F);
  while (end - p >= 16) {
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i stop = _mm_or_si128(attentionBytes(b), _mm_cmpeq_epi8(b, del));
    if (int mask = _mm_movemask_epi8(stop); mask != 0) {
      p += std::countr_zero(static_cast<unsigned>(mask));
      break;
    }
    p += 16;
  }
#endif
  while (p < end) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      std::string_view text(start, static_cast<std::size_t>(p - start));
      ++p;
      return text;
    }
    if (c < 0x20 || c > 0x7E || c == '\\') return std::nullopt;
    ++p;
  }
  return std::nullopt;
}

// True when text holds a byte that the state file's writer escapes (<, > or
// &): three block scans, not a search of the set at every byte.
bool holdsEscapedByte(std::string_view text) {
  for (char c : {'<', '>', '&'})
    if (std::memchr(text.data(), c, text.size()) != nullptr) return true;
  return false;
}

bool take(const char*& p, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word)
    return false;
  p += word.size();
  return true;
}

// The state file as this node writes it, when every text in it is plain and
// its days ascend: read in one pass without building a document, with the
// same result the lenient reading gives; the text itself becomes the store of
// the remembered days. False, with s and content untouched, for any other text.
bool decodeOwnForm(std::string& content, state& s) {
  if (!s.Seen.empty()) return false;
  const char* begin = content.data();
  const char* p = begin;
  const char* end = p + content.size();
  if (!take(p, end, "{\"node_id\":\"")) return false;
  auto id = plainString(p, end);
  if (!id || !take(p, end, ",\"seen\":{")) return false;
  std::vector<seenDays::entry> entries;
  entries.reserve(content.size() / 64);  // a day and a 64-digit chain value take about 80 bytes
  while (!take(p, end, "}}")) {
    if (!entries.empty() && !take(p, end, ",")) return false;
    if (!take(p, end, "\"")) return false;
    auto day = plainString(p, end);
    if (!day || !take(p, end, ":\"")) return false;
    auto chain = plainString(p, end);
    if (!chain) return false;
    seenDays::entry e;
    e.dayAt = static_cast<std::size_t>(day->data() - begin);
    e.dayLen = static_cast<std::uint32_t>(day->size());
    e.chainAt = static_cast<std::size_t>(chain->data() - begin);
    e.chainLen = static_cast<std::uint32_t>(chain->size());
    entries.push_back(e);
  }
  if (p != end) return false;
  std::string nodeID(*id);  // id points into content, which the days take over
  auto seen = seenDays::adopt(std::move(content), std::move(entries));
  if (!seen) return false;  // the days do not ascend
  s.NodeID = std::move(nodeID);
  s.Seen = std::move(*seen);
  return true;
}

}  // namespace

bool decodeStateInto(std::string content, state& s, bool* verbatim) {
  if (verbatim != nullptr) *verbatim = false;
  // The own form reads every text as written; encoding writes it back the
  // same, but for the characters it escapes (< > &), which appear nowhere in
  // the form's own punctuation.
  bool escapes = holdsEscapedByte(content);
  if (decodeOwnForm(content, s)) {
    if (verbatim != nullptr) *verbatim = !escapes;
    return true;
  }
  static const std::vector<std::string_view> keys = {"node_id", "seen"};
  auto doc = readJSON(std::move(content), readMode::wholeText, /*lenientNumbers=*/true);
  if (!doc) return false;
  jsonValue root = rootOf(*doc);
  if (!root.isObject()) return false;
  forEachMemberInOrder(root, [&](std::string_view name, jsonValue v) {
    int k = matchKey(name, keys);
    if (k == 0) {
      if (v.isString()) s.NodeID.assign(v.text());
    } else if (k == 1) {
      if (v.isNull()) {
        s.Seen.clear();
      } else if (v.isObject()) {
        forEachMemberInOrder(v, [&](std::string_view day, jsonValue chain) {
          s.Seen.set(day, chain.isString() ? chain.text() : std::string_view());
        });
      }
    }
  });
  return true;
}

}  // namespace witness

#include "witness/core/state/state_codec.h"

#include <bit>
#include <cstring>
#include <optional>
#include <utility>

#include "witness/core/json/json_bytes.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/ledger/records.h"
#include "witness/core/fast/text_order.h"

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
  // Sixteen bytes at a time while they are all plain: none needs attention in
  // a JSON string and none is 0x7F.
  const simd::bytes16 del = simd::splat16(0x7F);
  while (end - p >= 16) {
    const simd::bytes16 b = simd::load16(p);
    if (unsigned mask = simd::lanes(attentionBytes(b) | simd::equal(b, del)); mask != 0) {
      p += std::countr_zero(mask);
      break;
    }
    p += 16;
  }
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

// The state file in the node's own form as it is read: where the reading is,
// the days found so far and whether any text holds a byte the writer escapes.
struct ownFormReading {
  const char* begin;
  const char* p;
  const char* end;
  std::vector<seenDays::entry> entries;
  bool escapes = false;
  // The sixteen bytes that start the last day, when it was a block entry's.
  simd::bytes16 lastDayBytes = simd::zeros16();
  bool lastDayHeld = false;
};

// The last day read, if any.
std::optional<std::string_view> lastDayRead(const ownFormReading& r) {
  if (r.entries.empty()) return std::nullopt;
  const seenDays::entry& last = r.entries.back();
  return std::string_view(r.begin + last.dayAt, last.dayLen);
}

void keepEntry(ownFormReading& r, std::string_view day, std::string_view chain) {
  seenDays::entry e;
  e.dayAt = static_cast<std::size_t>(day.data() - r.begin);
  e.dayLen = static_cast<std::uint32_t>(day.size());
  e.chainAt = static_cast<std::size_t>(chain.data() - r.begin);
  e.chainLen = static_cast<std::uint32_t>(chain.size());
  r.entries.push_back(e);
}

// Lanes set where the byte of b is not an entry byte, one of those that day
// texts and chain values are mostly made of: - . / 0-9 : ; = ? @ A-Z [ ] ^ _
// ` a-z, every one of them plain and written as it is (0x2D to 0x7A but
// < > \).
inline simd::bytes16 notEntryBytes(simd::bytes16 b) {
  using namespace simd;
  // As signed bytes, 0x80 and above compare below 0x2D.
  const bytes16 outside = lessSigned(b, splat16(0x2D)) | greaterSigned(b, splat16(0x7A));
  const bytes16 odd = (equal(b, splat16('<')) | equal(b, splat16('>'))) | equal(b, splat16('\\'));
  return outside | odd;
}

// True when the day of dayLen bytes starting with the sixteen in b comes
// after the last day read.
inline bool comesAfterLast(const ownFormReading& r, simd::bytes16 b, unsigned dayLen) {
  auto last = lastDayRead(r);
  if (!last) return true;
  if (!r.lastDayHeld) return compareText(*last, std::string_view(r.p + 1, dayLen)) < 0;
  // The first byte where the sixteen differ decides when both days hold it;
  // otherwise the longer day comes after (equal days: neither).
  const unsigned same = simd::lanes(simd::equal(r.lastDayBytes, b));
  const auto first = static_cast<unsigned>(std::countr_zero((~same & 0xFFFFu) | 0x10000u));
  const auto lastLen = static_cast<unsigned>(last->size());
  if (first < dayLen && first < lastLen)
    return static_cast<unsigned char>(r.p[1 + first]) > static_cast<unsigned char>((*last)[first]);
  return dayLen > lastLen;
}

// A block entry, the member that nearly every state file is made of:
// "DAY":"CHAIN" with a day under 16 bytes, a 64-digit chain value and only
// entry bytes (notEntryBytes) in both, taken by sixteen bytes at a time. False, with
// nothing taken, for anything else (and near the end of the text), which the
// general member reading then takes.
inline bool takeBlockEntry(ownFormReading& r) {
  constexpr std::size_t kChain = 64;
  // The opening quote, 16 bytes of day and its end, the chain and its quote.
  if (r.end - r.p < 1 + 16 + 3 + static_cast<std::ptrdiff_t>(kChain) + 1 || *r.p != '"')
    return false;
  const char* day = r.p + 1;
  const simd::bytes16 dayBytes = simd::load16(day);
  const unsigned dayStops = simd::lanes(notEntryBytes(dayBytes));
  if (dayStops == 0) return false;
  const auto dayLen = static_cast<unsigned>(std::countr_zero(dayStops));
  if (day[dayLen] != '"' || day[dayLen + 1] != ':' || day[dayLen + 2] != '"') return false;
  const char* chain = day + dayLen + 3;
  using simd::load16;
  const simd::bytes16 chainStops =
      (notEntryBytes(load16(chain)) | notEntryBytes(load16(chain + 16))) |
      (notEntryBytes(load16(chain + 32)) | notEntryBytes(load16(chain + 48)));
  if (simd::lanes(chainStops) != 0 || chain[kChain] != '"') return false;
  if (!comesAfterLast(r, dayBytes, dayLen)) return false;
  keepEntry(r, std::string_view(day, dayLen), std::string_view(chain, kChain));
  r.lastDayBytes = dayBytes;
  r.lastDayHeld = true;
  r.p = chain + kChain + 1;
  return true;
}

// One member of seen, "DAY":"CHAIN" with plain texts, at the reading's place.
inline bool takeEntry(ownFormReading& r) {
  if (takeBlockEntry(r)) return true;
  if (!take(r.p, r.end, "\"")) return false;
  auto day = plainString(r.p, r.end);
  if (!day || !take(r.p, r.end, ":\"")) return false;
  auto chain = plainString(r.p, r.end);
  if (!chain) return false;
  if (auto last = lastDayRead(r); last && compareText(*last, *day) >= 0) return false;
  keepEntry(r, *day, *chain);
  r.lastDayHeld = false;
  r.escapes = r.escapes || holdsEscapedByte(*day) || holdsEscapedByte(*chain);
  return true;
}

// The state file as this node writes it, when every text in it is plain and
// its days ascend: read in one pass without building a document, with the
// same result the lenient reading gives; the text itself becomes the store of
// the remembered days. `escapes` learns whether a text holds a byte that the
// writer escapes. False, with s and content untouched, for any other text.
bool decodeOwnForm(std::string& content, state& s, bool& escapes) {
  if (!s.Seen.empty()) return false;
  ownFormReading r{content.data(), content.data(), content.data() + content.size(), {}, false};
  if (!take(r.p, r.end, "{\"node_id\":\"")) return false;
  auto id = plainString(r.p, r.end);
  if (!id || !take(r.p, r.end, ",\"seen\":{")) return false;
  r.escapes = holdsEscapedByte(*id);
  r.entries.reserve(content.size() / 64);  // a day and a 64-digit chain value take about 80 bytes
  if (r.p != r.end && *r.p != '}') {
    for (;;) {
      if (!takeEntry(r)) return false;
      if (r.p == r.end || *r.p != ',') break;
      ++r.p;
    }
  }
  if (!take(r.p, r.end, "}}") || r.p != r.end) return false;
  std::string nodeID(*id);  // id points into content, which the days take over
  s.NodeID = std::move(nodeID);
  s.Seen = seenDays::adoptAscending(std::move(content), std::move(r.entries));
  escapes = r.escapes;
  return true;
}

}  // namespace

bool decodeStateInto(std::string content, state& s, bool* verbatim) {
  if (verbatim != nullptr) *verbatim = false;
  // The own form reads every text as written; encoding writes it back the
  // same, but for the characters it escapes (< > &).
  bool escapes = false;
  if (decodeOwnForm(content, s, escapes)) {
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

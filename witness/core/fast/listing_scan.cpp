#include "witness/core/fast/listing_scan.h"

#include <cstring>

#include "witness/core/json/json_bytes.h"

namespace witness {
namespace {

struct scanner {
  const char* p;
  const char* end;

  void space() {
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  }
  // Takes c after optional whitespace.
  bool take(char c) {
    space();
    if (p == end || *p != c) return false;
    ++p;
    return true;
  }
  // A string of ASCII without control bytes, '"' or '\\', after optional whitespace.
  std::optional<std::string_view> plain() {
    if (!take('"')) return std::nullopt;
    const char* start = p;
    const char* stop = scanAttention(p, end);
    if (stop == end || *stop != '"') return std::nullopt;
    p = stop + 1;
    return std::string_view(start, static_cast<std::size_t>(stop - start));
  }
};

// True when name is exactly want (a comparison of constant length, inline).
template <std::size_t N>
bool is(std::string_view name, const char (&want)[N]) {
  return name.size() == N - 1 && std::memcmp(name.data(), want, N - 1) == 0;
}

// One anchor object, its opening brace already taken.
bool scanAnchor(scanner& s, anchorView& a) {
  if (s.take('}')) return true;
  do {
    auto name = s.plain();
    if (!name || !s.take(':')) return false;
    std::string_view* field = is(*name, "day")            ? &a.Day
                              : is(*name, "chain_hash")   ? &a.ChainHash
                              : is(*name, "payload_hash") ? &a.PayloadHash
                                                          : nullptr;
    if (field == nullptr) return false;
    auto value = s.plain();
    if (!value) return false;
    *field = *value;  // the last of repeated members wins
  } while (s.take(','));
  return s.take('}');
}

// True when the n bytes at p need no attention in a JSON string (none is a
// quotation mark, a reverse solidus, below 0x20 or 0x80 and above).
// REQUIRES: n is a multiple of 16 and n bytes can be read at p.
template <std::size_t N>
bool plainBlocks(const char* p) {
  static_assert(N % 16 == 0);
  simd::bytes16 stops = simd::zeros16();
  for (std::size_t i = 0; i < N; i += 16) stops = stops | attentionBytes(simd::load16(p + i));
  return simd::lanes(stops) == 0;
}

// Takes the bytes of `word` (a literal) at p: a comparison of constant length,
// made inline. REQUIRES: sizeof word - 1 bytes can be read at p.
template <std::size_t N>
bool takeWord(const char*& p, const char (&word)[N]) {
  if (std::memcmp(p, word, N - 1) != 0) return false;
  p += N - 1;
  return true;
}

// A fixed-layout anchor, the form platforms serve, its opening brace already
// taken: {"day":"D","payload_hash":"H","chain_hash":"C"} with nothing between
// the tokens, a day under 16 bytes and 64-byte hashes, taken by its fixed
// bytes sixteen at a time. False, with nothing taken, for anything else (and near
// the end of the body); the general scan then reads it.
bool scanFixedAnchor(scanner& s, anchorView& a) {
  constexpr std::size_t kHash = 64;
  constexpr std::size_t kMost = 7 + 16 + 18 + kHash + 16 + kHash + 2;
  const char* p = s.p;
  if (static_cast<std::size_t>(s.end - p) < kMost || !takeWord(p, "\"day\":\"")) return false;
  // The day's closing quote is the first byte of the 16 after it that needs attention.
  const char* dayEnd = scanAttention(p, p + 16);
  if (dayEnd == p + 16 || *dayEnd != '"') return false;
  const std::string_view day(p, static_cast<std::size_t>(dayEnd - p));
  p = dayEnd;
  if (!takeWord(p, "\",\"payload_hash\":\"") || !plainBlocks<kHash>(p)) return false;
  const std::string_view payload(p, kHash);
  p += kHash;
  if (!takeWord(p, "\",\"chain_hash\":\"") || !plainBlocks<kHash>(p)) return false;
  const std::string_view chain(p, kHash);
  p += kHash;
  if (!takeWord(p, "\"}")) return false;
  a.Day = day;
  a.PayloadHash = payload;
  a.ChainHash = chain;
  s.p = p;
  return true;
}

}  // namespace

std::optional<std::vector<anchorView>> scanListingPage(std::string_view body) {
  scanner s{body.data(), body.data() + body.size()};
  std::vector<anchorView> out;
  if (!s.take('[')) return std::nullopt;
  if (s.take(']')) return out;
  // About 150 bytes a fixed-layout anchor.
  out.reserve(body.size() / 140 + 1);
  do {
    if (!s.take('{')) return std::nullopt;
    anchorView& a = out.emplace_back();
    if (!scanFixedAnchor(s, a) && !scanAnchor(s, a)) return std::nullopt;
  } while (s.take(','));
  if (!s.take(']')) return std::nullopt;
  return out;
}

}  // namespace witness

#include "witness/core/listing_scan.h"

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

// A string of exactly n plain bytes at p, its closing quote after them.
bool plainOfLength(const char* p, const char* end, std::size_t n) {
  return static_cast<std::size_t>(end - p) > n && scanAttention(p, p + n) == p + n && p[n] == '"';
}

bool takeBytes(const char*& p, const char* end, std::string_view bytes) {
  if (static_cast<std::size_t>(end - p) < bytes.size() ||
      std::memcmp(p, bytes.data(), bytes.size()) != 0)
    return false;
  p += bytes.size();
  return true;
}

// One anchor in the form platforms serve, its opening brace already taken:
// {"day":"D","payload_hash":"H","chain_hash":"C"} with nothing between the
// tokens and 64-byte hashes, taken by its fixed bytes. False, with nothing
// taken, for anything else; the general scan then reads it.
bool scanUsualAnchor(scanner& s, anchorView& a) {
  constexpr std::size_t kHash = 64;
  const char* p = s.p;
  if (!takeBytes(p, s.end, "\"day\":\"")) return false;
  const char* dayEnd = scanAttention(p, s.end);
  if (dayEnd == s.end || *dayEnd != '"') return false;
  const std::string_view day(p, static_cast<std::size_t>(dayEnd - p));
  p = dayEnd;
  if (!takeBytes(p, s.end, "\",\"payload_hash\":\"") || !plainOfLength(p, s.end, kHash)) return false;
  const std::string_view payload(p, kHash);
  p += kHash;
  if (!takeBytes(p, s.end, "\",\"chain_hash\":\"") || !plainOfLength(p, s.end, kHash)) return false;
  const std::string_view chain(p, kHash);
  p += kHash;
  if (!takeBytes(p, s.end, "\"}")) return false;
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
  // About 150 bytes an anchor in the usual form.
  out.reserve(body.size() / 140 + 1);
  do {
    if (!s.take('{')) return std::nullopt;
    anchorView& a = out.emplace_back();
    if (!scanUsualAnchor(s, a) && !scanAnchor(s, a)) return std::nullopt;
  } while (s.take(','));
  if (!s.take(']')) return std::nullopt;
  return out;
}

}  // namespace witness

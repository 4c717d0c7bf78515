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
    if (!scanAnchor(s, out.emplace_back())) return std::nullopt;
  } while (s.take(','));
  if (!s.take(']')) return std::nullopt;
  return out;
}

}  // namespace witness

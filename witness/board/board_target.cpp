#include "witness/board/board_target.h"

#include <algorithm>

#include "witness/core/notes/checkpoint.h"

namespace witness {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding, nothing else: a "%" not followed by two hex digits
// stays as it is.
std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::expected<boardTarget, targetRefusal> parseTarget(std::string_view target) {
  const std::size_t q = target.find('?');
  const std::string_view path = target.substr(0, q);
  boardTarget t;
  if (q != std::string_view::npos) {
    std::string_view rest = target.substr(q + 1);
    while (!rest.empty()) {
      const std::size_t amp = rest.find('&');
      const std::string_view part = rest.substr(0, amp);
      rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
      if (part.empty()) continue;
      const std::size_t eq = part.find('=');
      std::string name = percentDecode(part.substr(0, eq));
      std::string value = eq == std::string_view::npos ? "" : percentDecode(part.substr(eq + 1));
      if (std::any_of(t.Query.begin(), t.Query.end(), [&](const auto& p) { return p.first == name; }))
        return std::unexpected(targetRefusal{400, "the query gives " + name + " twice"});
      t.Query.emplace_back(std::move(name), std::move(value));
    }
  }
  auto notFound = [&] {
    return std::unexpected(targetRefusal{404, "no such page: " + std::string(path)});
  };
  if (path == "/") {
    t.Route = boardRoute::page;
    return t;
  }
  if (path == "/v1/checkpoint") {
    t.Route = boardRoute::checkpoint;
    return t;
  }
  auto originOf = [&](std::string_view hash) -> std::expected<std::string, targetRefusal> {
    if (!isLowerHex(hash, 16))
      return std::unexpected(targetRefusal{
          400, "the origin hash is the first 16 lowercase hex digits of SHA-256 of the ORIGIN line"});
    return std::string(hash);
  };
  if (path.starts_with("/v1/day/")) {
    const std::string_view rest = path.substr(8);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return notFound();
    auto origin = originOf(rest.substr(0, slash));
    if (!origin) return std::unexpected(origin.error());
    t.Route = boardRoute::day;
    t.OriginHash = std::move(*origin);
    const std::string day = percentDecode(rest.substr(slash + 1));
    if (day.empty()) return std::unexpected(targetRefusal{400, "the day is missing"});
    t.Day = noteDay(day);
    return t;
  }
  if (path.starts_with("/v1/days/")) {
    auto origin = originOf(path.substr(9));
    if (!origin) return std::unexpected(origin.error());
    t.Route = boardRoute::days;
    t.OriginHash = std::move(*origin);
    return t;
  }
  if (path.starts_with("/v1/key/")) {
    t.Route = boardRoute::key;
    t.KeyName = std::string(path.substr(8));
    if (!isKeyName(t.KeyName))
      return std::unexpected(
          targetRefusal{400, "a key name is w/ and 16 lowercase hex digits"});
    return t;
  }
  return notFound();
}

std::string queryValue(const boardTarget& t, std::string_view name) {
  for (const auto& [n, v] : t.Query)
    if (n == name) return v;
  return "";
}

std::string unknownParameter(const boardTarget& t, std::initializer_list<std::string_view> known) {
  for (const auto& [n, v] : t.Query)
    if (std::find(known.begin(), known.end(), n) == known.end()) return n;
  return "";
}

std::string queryText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                       std::string_view("-._~/:,").find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

bool isLowerHex(std::string_view text, std::size_t n) {
  return text.size() == n && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool isKeyName(std::string_view text) {
  return text.size() == 18 && text.starts_with("w/") && isLowerHex(text.substr(2), 16);
}

bool isDayStamp(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

}  // namespace witness

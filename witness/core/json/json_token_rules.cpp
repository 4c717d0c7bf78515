/*
 * Accepts a number text either by its plain form or by converting it and comparing the rewritten
 * text byte for byte.
 */
#include "witness/core/json/json_token_rules.h"

#include <charconv>
#include <string_view>
#include <system_error>

#include "witness/core/json/json_number_text.h"

namespace witness {

std::optional<double> canonicalNumber(const char* p, const char* end) {
  if (double x = 0; plainNumber(p, end, x)) return x;
  const std::size_t n = static_cast<std::size_t>(end - p);
  double x = 0;
  auto [ptr, ec] = std::from_chars(p, end, x);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  char text[40];
  char* e = writeDouble(text, x);
  // Lengths are compared first, so the view of n bytes never runs past text, however long the
  // input.
  if (static_cast<std::size_t>(e - text) != n ||
      std::string_view(text, n) != std::string_view(p, n))
    return std::nullopt;
  return x;
}

}  // namespace witness

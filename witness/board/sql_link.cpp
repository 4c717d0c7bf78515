/*
 * Rewrites parameter marks for SQLite and reads result cells back as whole numbers.
 */
#include "witness/board/sql_link.h"

#include <charconv>

namespace witness {

std::string sqliteParameters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "$12" becomes "?12", as only the sign changes; a $ with no digit after it stays.
    const bool numbered = text[i] == '$' && i + 1 < text.size() && text[i + 1] >= '0' &&
                          text[i + 1] <= '9';
    out += numbered ? '?' : text[i];
  }
  return out;
}

std::int64_t sqlRows::integer(std::size_t row, std::size_t column) const {
  const std::string& t = at(row, column);
  std::int64_t n = 0;
  // An empty cell, as NULL gives, leaves n at 0.
  std::from_chars(t.data(), t.data() + t.size(), n);
  return n;
}

}  // namespace witness

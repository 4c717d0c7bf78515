/*
 * Turns settings text into name and value pairs plus a list of rejected lines, and looks values up
 * among the pairs. Parsing peels one line at a time off the front of a view and copies only what
 * it stores. Repeated names are all kept; the lookup settles them by searching from the back.
 */
#include "witness/core/settings_text.h"

#include <algorithm>

namespace witness {
namespace {

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// True when s is well-formed UTF-8 (no overlong forms, surrogates or values
// above U+10FFFF).
bool wellFormedUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80                 ? 1
                    : b >= 0xC2 && b <= 0xDF ? 2
                    : b >= 0xE0 && b <= 0xEF ? 3
                    : b >= 0xF0 && b <= 0xF4 ? 4
                                             : 0;
    // A zero n covers stray continuation bytes, C0, C1 and F5 upwards. The length test keeps the
    // loop below from reading past the end.
    if (n == 0 || i + n > s.size()) return false;
    unsigned char lo = 0x80, hi = 0xBF;
    // Only the second byte's range ever narrows: E0 9F BF would be an overlong U+07FF, and ED A0
    // 80 the surrogate U+D800.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
    for (std::size_t k = 1; k < n; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return false;
    }
    i += n;
  }
  return true;
}

bool knownName(std::string_view name) {
  return std::find(kSettingNames.begin(), kSettingNames.end(), name) != kSettingNames.end();
}

}  // namespace

settingsText parseSettingsText(std::string_view text) {
  settingsText out;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without LF must empty the view here: npos + 1 wraps to 0, and the loop would
    // never end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view body = trimBlanks(line);
    if (body.empty() || body.front() == '#') continue;
    std::size_t eq = body.find('=');
    std::string_view name = eq == std::string_view::npos ? body : trimBlanks(body.substr(0, eq));
    if (eq == std::string_view::npos || !knownName(name) || !wellFormedUtf8(body)) {
      out.Bad.push_back({number, std::string(body)});
      continue;
    }
    // Only the first "=" splits, so a value may hold more of them.
    out.Values.emplace_back(std::string(name), std::string(trimBlanks(body.substr(eq + 1))));
  }
  return out;
}

const std::string* settingValue(const settingsText& s, std::string_view name) {
  for (auto it = s.Values.rbegin(); it != s.Values.rend(); ++it)
    if (it->first == name) return &it->second;
  return nullptr;
}

}  // namespace witness

#include "witness/core/texts/settings_text.h"

#include <algorithm>
#include <vector>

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
    if (n == 0 || i + n > s.size()) return false;
    unsigned char lo = 0x80, hi = 0xBF;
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

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The number of single-character edits that turn a into b.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string meantSettingName(std::string_view name) {
  std::string up(name);
  for (char& c : up) c = upper(c);
  // A name cut short ("WITNESS_ALARM_REPEAT") is the one it begins.
  if (up.size() >= 8)
    for (std::string_view known : kSettingNames)
      if (known.starts_with(up)) return std::string(known);
  const std::size_t limit = std::max<std::size_t>(2, up.size() / 4);
  std::string_view best;
  std::size_t bestDistance = limit + 1;
  for (std::string_view known : kSettingNames) {
    std::size_t d = editDistance(up, known);
    if (d < bestDistance) {
      best = known;
      bestDistance = d;
    }
  }
  return std::string(best);
}

std::string badLineText(const badSettingLine& b) {
  const std::string n = std::to_string(b.Line);
  if (b.Kind == badLineKind::notUtf8)
    return "  设置文件第 " + n + " 行不是 UTF-8 编码,请用 UTF-8 保存";
  std::string s = "  设置文件第 " + n + " 行无法识别,已忽略: " + b.Text;
  if (!b.Meant.empty()) s += "(是不是 " + b.Meant + "?)";
  return s;
}

settingsText parseSettingsText(std::string_view text) {
  settingsText out;
  // Notepad's "Unicode" is UTF-16: none of it reads as a setting.
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    out.Bad.push_back({1, {}, badLineKind::notUtf8, {}});
    return out;
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view body = trimBlanks(line);
    if (body.empty() || body.front() == '#') continue;
    std::size_t eq = body.find('=');
    std::string_view name = eq == std::string_view::npos ? body : trimBlanks(body.substr(0, eq));
    if (!wellFormedUtf8(body)) {
      out.Bad.push_back({number, {}, badLineKind::notUtf8, {}});
      continue;
    }
    if (eq == std::string_view::npos || !knownName(name)) {
      std::string meant = eq == std::string_view::npos ? std::string() : meantSettingName(name);
      out.Bad.push_back({number, std::string(body), badLineKind::unreadable, std::move(meant)});
      continue;
    }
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

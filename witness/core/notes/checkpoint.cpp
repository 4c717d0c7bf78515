#include "witness/core/notes/checkpoint.h"

#include <charconv>

#include "witness/core/evidence/evidence_format.h"
#include "witness/core/json/json_bytes.h"

namespace witness {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void appendEscaped(std::string& out, unsigned char b) {
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

// Copies text, escaping every byte that is a space or control character below
// 0x80, a byte outside valid UTF-8, or (with escapeMore) a "%" or a C1
// control character.
std::string escapedText(std::string_view text, bool escapeMore) {
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if (c <= 0x20 || c == 0x7F || (escapeMore && c == '%')) {
        appendEscaped(out, c);
      } else {
        out += static_cast<char>(c);
      }
      ++p;
      continue;
    }
    const int n = utf8Length(p, end);
    const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(p[1]) < 0xA0;
    if (n == 0 || (escapeMore && c1)) {
      const int k = n == 0 ? 1 : n;
      for (int i = 0; i < k; ++i) appendEscaped(out, static_cast<unsigned char>(p[i]));
      p += k;
      continue;
    }
    out.append(p, static_cast<std::size_t>(n));
    p += n;
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An origin as noteOrigin writes one: not empty, no byte at or below a space,
// no DEL.
bool isOrigin(std::string_view s) {
  if (s.empty() || s.size() > kCheckpointOriginLimit) return false;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::string checkpointText(const checkpoint& c) {
  return std::string(kCheckpointHeader) + "\n" + c.Origin + "\nday " + c.Day + "\nchain " +
         c.Chain + "\ntime " + std::to_string(c.Time) + "\n";
}

std::expected<checkpoint, std::string> parseCheckpoint(std::string_view text) {
  std::string_view lines[5];
  for (std::string_view& line : lines) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos)
      return std::unexpected("不是检查点的五行 / not the five lines of a checkpoint");
    line = text.substr(0, lf);
    text.remove_prefix(lf + 1);
  }
  if (!text.empty() || lines[0] != kCheckpointHeader)
    return std::unexpected("不是检查点的五行 / not the five lines of a checkpoint");
  checkpoint c;
  if (!isOrigin(lines[1])) return std::unexpected("平台地址一行不对 / the origin line is malformed");
  c.Origin = std::string(lines[1]);
  if (!lines[2].starts_with("day ") || !isNoteDay(lines[2].substr(4)))
    return std::unexpected("日期一行不对 / the day line is malformed");
  c.Day = std::string(lines[2].substr(4));
  if (!lines[3].starts_with("chain ") || !isChainText(lines[3].substr(6)))
    return std::unexpected("链值一行不对 / the chain line is malformed");
  c.Chain = std::string(lines[3].substr(6));
  const std::string_view t = lines[4].starts_with("time ") ? lines[4].substr(5) : "";
  const bool digits = !t.empty() && t.size() <= 18 && t.find_first_not_of("0123456789") ==
                                                          std::string_view::npos;
  if (!digits || (t.size() > 1 && t[0] == '0'))
    return std::unexpected("时间一行不对 / the time line is malformed");
  std::from_chars(t.data(), t.data() + t.size(), c.Time);
  return c;
}

std::string noteOrigin(std::string_view url) {
  if (std::size_t scheme = url.find("://"); scheme != std::string_view::npos)
    url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("?#"));
  std::size_t slash = url.find('/');
  std::string_view authority = url.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? "" : url.substr(slash);
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  while (path.ends_with('/')) path.remove_suffix(1);
  std::string host(authority);
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return escapedText(host + std::string(path), false);
}

std::string noteDay(std::string_view day) { return escapedText(day, true); }

bool isNoteDay(std::string_view text) {
  if (text.empty() || text.size() > kCheckpointDayLimit) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)
      return false;
    i += 2;
  }
  return noteDay(dayOfNoteDay(text)) == text;
}

std::string dayOfNoteDay(std::string_view text) {
  std::string day;
  day.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      day += static_cast<char>(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2]));
      i += 2;
    } else {
      day += text[i];
    }
  }
  return day;
}

}  // namespace witness

#include "witness/core/texts/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

namespace witness {
namespace {

// Appends the default text form of a number: shortest round-trip digits,
// plain when -4 <= e < 6, else d[.ddd]e±XX.
void appendNumber(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-Inf" : "+Inf";
    return;
  }
  // Shortest scientific form, e.g. "-1.234567e+06"; split it into sign,
  // significant digits and the exponent of the first digit.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, ec == std::errc{} ? static_cast<std::size_t>(end - buf) : 0);
  std::size_t i = 0;
  if (i < sci.size() && sci[i] == '-') {
    out += '-';
    ++i;
  }
  std::string digits;
  for (; i < sci.size() && sci[i] != 'e'; ++i)
    if (sci[i] != '.') digits += sci[i];
  int exp = 0;
  if (i < sci.size()) {
    std::size_t j = i + 1;
    if (j < sci.size() && sci[j] == '+') ++j;
    std::from_chars(sci.data() + j, sci.data() + sci.size(), exp);
  }
  const int n = static_cast<int>(digits.size());
  if (exp >= -4 && exp < 6) {
    if (exp < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    } else if (n <= exp + 1) {
      out += digits;
      out.append(static_cast<std::size_t>(exp + 1 - n), '0');
    } else {
      out.append(digits, 0, static_cast<std::size_t>(exp + 1));
      out += '.';
      out.append(digits, static_cast<std::size_t>(exp + 1));
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += exp < 0 ? '-' : '+';
  int mag = exp < 0 ? -exp : exp;
  if (mag < 10) out += '0';
  out += std::to_string(mag);
}

// The length of the well-formed UTF-8 sequence of a character of U+0080 or
// above that starts at text[i], and its code point in *cp; 0 when the bytes
// there are no such sequence (a lone or stray byte, an overlong form, a
// surrogate, a code point past U+10FFFF, a sequence cut short).
std::size_t utf8SequenceAt(std::string_view text, std::size_t i, unsigned* cp) {
  auto at = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned lead = at(i);
  std::size_t n = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
                : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
  if (n == 0 || text.size() - i < n) return 0;
  unsigned v = lead & (0x7fu >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((at(i + k) & 0xc0) != 0x80) return 0;
    v = v << 6 | (at(i + k) & 0x3fu);
  }
  const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < least[n] || (v >= 0xd800 && v <= 0xdfff) || v > 0x10ffff) return 0;
  *cp = v;
  return n;
}

// True for the line separators U+2028/U+2029 and the bidirectional controls
// (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069): each of them can
// move or reorder what a terminal shows around it.
bool isFormatChar(unsigned cp) {
  return cp == 0x061c || cp == 0x200e || cp == 0x200f || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

// terminalSafe, with a backslash escaped (a text from elsewhere) or kept (a
// path of this machine's, whose separators they are on Windows).
std::string escapeForTerminal(std::string_view text, bool escapeBackslash) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto hexByte = [&out](unsigned b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7f) {
      hexByte(b);
    } else if (b == '\\') {
      out += escapeBackslash ? "\\\\" : "\\";
    } else if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (unsigned cp = 0; std::size_t n = utf8SequenceAt(text, i, &cp)) {
      if (cp <= 0x9f || isFormatChar(cp)) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 15];
      } else {
        out.append(text.substr(i, n));
      }
      i += n - 1;
    } else {
      // A byte that is no part of a character: some terminals take 0x9b for
      // the start of a control sequence.
      hexByte(b);
    }
  }
  return out;
}

// One step of the id printer: either a value still to print or literal bytes.
struct idStep {
  bool isLiteral;
  jsonValue value;
  std::string_view literal;
};

}  // namespace

std::string formatId(jsonValue v) {
  std::string out;
  // An explicit work stack in place of recursion; steps are pushed in reverse
  // so that they pop in output order.
  std::vector<idStep> work{{false, v, {}}};
  std::vector<jsonValue> elems;
  std::vector<jsonMember> mems;
  while (!work.empty()) {
    idStep s = work.back();
    work.pop_back();
    if (s.isLiteral) {
      out += s.literal;
      continue;
    }
    if (!s.value.valid()) {
      out += "<nil>";
      continue;
    }
    jsonValue x = s.value;
    switch (x.kind()) {
      case jsonKind::null:
        out += "<nil>";
        break;
      case jsonKind::boolean:
        out += x.boolean() ? "true" : "false";
        break;
      case jsonKind::number:
        appendNumber(out, x.number());
        break;
      case jsonKind::string:
        out += x.text();
        break;
      case jsonKind::array: {
        out += '[';
        elems.clear();
        for (jsonValue e : elements(x)) elems.push_back(e);
        work.push_back({true, {}, "]"});
        for (std::size_t i = elems.size(); i-- > 0;) {
          work.push_back({false, elems[i], {}});
          if (i > 0) work.push_back({true, {}, " "});
        }
        break;
      }
      case jsonKind::object: {
        out += "map[";
        mems.clear();
        for (jsonMember m : members(x)) mems.push_back(m);
        if (!(x.node().flags & kSortedKeys))
          std::sort(mems.begin(), mems.end(),
                    [](const jsonMember& a, const jsonMember& b) { return a.key < b.key; });
        work.push_back({true, {}, "]"});
        for (std::size_t i = mems.size(); i-- > 0;) {
          work.push_back({false, mems[i].value, {}});
          work.push_back({true, {}, ":"});
          work.push_back({true, {}, mems[i].key});
          if (i > 0) work.push_back({true, {}, " "});
        }
        break;
      }
    }
  }
  return out;
}

std::string formatFixed0(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Inf" : "+Inf";
  // Enough for the 309 integer digits of the largest double and a sign.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 0);
  std::string out(buf, ec == std::errc{} ? static_cast<std::size_t>(end - buf) : 0);
  if (std::signbit(x) && (out.empty() || out[0] != '-')) out.insert(0, 1, '-');
  return out;
}

std::string formatText(std::string_view format, std::initializer_list<fmtArg> args) {
  return formatTextSpan(format, std::span<const fmtArg>(args.begin(), args.size()));
}

std::string formatTextSpan(std::string_view format, std::span<const fmtArg> args) {
  std::string out;
  out.reserve(format.size() + 32);
  auto next = args.begin();
  auto put = [&out](const fmtArg& a) {
    if (a.isText)
      out += a.text;
    else
      out += std::to_string(a.integer);
  };
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    char verb = format[i + 1];
    if (verb == '%') {
      out += '%';
      ++i;
    } else if ((verb == 's' || verb == 'd') && next != args.end()) {
      put(*next++);
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string terminalSafe(std::string_view text) { return escapeForTerminal(text, true); }

std::string terminalSafePath(std::string_view path) { return escapeForTerminal(path, false); }

}  // namespace witness

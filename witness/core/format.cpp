/*
 * Turns values into text in fixed formats that do not depend on the locale: JSON values as ids,
 * doubles as whole numbers, small percent templates, and outside text made fit for a terminal.
 * formatId walks a JSON value and leaves its numbers to appendNumber; terminalSafe relies on
 * escapedFormatChar to spot invisible characters that disturb a line. The functions share no
 * state.
 */
#include "witness/core/format.h"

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
  // NaN and infinities have no digits or exponent to split, so they are written before the
  // conversion.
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
    // from_chars accepts a minus sign but no plus, so the plus has to be skipped or the exponent
    // would stay 0.
    if (j < sci.size() && sci[j] == '+') ++j;
    std::from_chars(sci.data() + j, sci.data() + sci.size(), exp);
  }
  const int n = static_cast<int>(digits.size());
  // exp is the power of ten of the first digit, so exp + 1 digits belong before the point. 0.00015
  // has digits "15" and exp -4, giving "0." with three zeros and "15"; 1200 has "12" and exp 3, so
  // two zeros are appended; 12.5 has "125" and exp 1, so the point goes after "12".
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
  // The exponent has at least two digits: 1000000 becomes "1e+06", while 1e100 keeps all three.
  if (mag < 10) out += '0';
  out += std::to_string(mag);
}

// The code point of the line separators U+2028/U+2029 or of a bidirectional
// control (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) whose UTF-8
// form starts at text[i]; 0 for anything else. Each of these can move or
// reorder what a terminal shows around it.
unsigned escapedFormatChar(std::string_view text, std::size_t i) {
  auto at = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  // U+061C is the one character of the set with a two-byte form; the others take three bytes
  // starting with e2.
  if (at(i) == 0xd8 && i + 1 < text.size() && at(i + 1) == 0x9c) return 0x061c;
  if (at(i) != 0xe2 || i + 2 >= text.size()) return 0;
  // The lead byte e2 contributes 0x2000 and each following byte its low six bits: e2 81 a6 gives
  // 0x2000 + 0x40 + 0x26, which is U+2066.
  unsigned cp = 0x2000 | (at(i + 1) & 0x3fu) << 6 | (at(i + 2) & 0x3fu);
  // Without this test, e2 followed by plain "@." would also yield 0x202e, and terminalSafe would
  // swallow two ordinary characters.
  if ((at(i + 1) & 0xc0) != 0x80 || (at(i + 2) & 0xc0) != 0x80) return 0;
  bool escaped = cp == 0x200e || cp == 0x200f || cp == 0x2028 || cp == 0x2029 ||
                 (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
  return escaped ? cp : 0;
}

// One step of the id printer: either a value still to print or literal bytes.
struct idStep {
  bool isLiteral;
  jsonValue value;
  // A view, not a copy: the bytes it refers to must live until the step is popped.
  std::string_view literal;
};

}  // namespace

std::string formatId(jsonValue v) {
  std::string out;
  // An explicit work stack in place of recursion; steps are pushed in reverse
  // so that they pop in output order.
  std::vector<idStep> work{{false, v, {}}};
  // Shared by all nesting levels. Their contents are copied onto the work stack before the next
  // value is handled, so an inner array or object may clear them.
  std::vector<jsonValue> elems;
  std::vector<jsonMember> mems;
  while (!work.empty()) {
    // Copied before the pop, because later pushes can move or overwrite the stack's storage.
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
        // Strings are written without quotes, so the string "1" and the number 1 give the same id.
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
        // Sorting makes the id independent of member order; objects already flagged as sorted skip
        // the work. {"b":2,"a":3} prints as "map[a:3 b:2]".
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
  // Makes sure a negative value that rounds to zero keeps its sign: -0.4 gives "-0".
  if (std::signbit(x) && (out.empty() || out[0] != '-')) out.insert(0, 1, '-');
  return out;
}

std::string formatText(std::string_view format, std::initializer_list<fmtArg> args) {
  return formatTextSpan(format, std::span<const fmtArg>(args.begin(), args.size()));
}

// Arguments are used in order, and each prints by its own type, whichever of %s and %d names it.
// "%d%% of %s" with 5 and "a" gives "5% of a". Surplus arguments are ignored.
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
      // An unknown verb, or one with no argument left, stays in the output: only the percent sign
      // is copied here, and the next round copies the letter.
      out += c;
    }
  }
  return out;
}

std::string terminalSafe(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    // Line feeds and tabs count as control characters too, so a line feed comes out as "\x0a" and
    // cannot start a new line.
    if (b < 0x20 || b == 0x7f) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else if (b == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      auto c = static_cast<unsigned char>(text[i + 1]);
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    } else if (unsigned cp = escapedFormatChar(text, i); cp != 0) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 15];
      // Skips the rest of the character: one more byte for U+061C, two for the three-byte forms.
      // The loop's own increment covers the first.
      i += cp < 0x800 ? 1 : 2;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

}  // namespace witness

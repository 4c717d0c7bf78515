// Text formatting for the node's lines: the default text form of a row id,
// whole-number rendering of amounts and rates, printf-style filling of "%s"
// and "%d", and escaping of control characters before text reaches a terminal.
// Pure: no I/O, no clock.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "witness/core/json/json_value.h"

namespace witness {

// The default text form of a row id: "<nil>" for an absent (invalid handle) or
// null value; a text as its bytes, unquoted and unescaped; true or false;
// numbers by their shortest round-trip digits, plainly when the exponent e of
// the first digit satisfies -4 <= e < 6, else as d[.ddd]e±XX with at least two
// exponent digits ("-0" for negative zero); arrays as "[a b]"; objects as
// "map[k:v ...]" with keys in ascending byte order. Any depth prints without
// taking a stack frame per nesting level.
std::string formatId(jsonValue v);

// The exact value of x rounded to the nearest whole number, exact halves to
// the even neighbour, without a decimal point. A negative value that rounds to
// zero (and -0.0) prints "-0"; infinities print "+Inf" and "-Inf".
std::string formatFixed0(double x);

// One argument of formatText: a text or a whole number.
struct fmtArg {
  bool isText = true;
  bool isPath = false;  // a path of this machine (pathArg)
  std::string_view text;
  long long integer = 0;

  // Implicit on purpose, so that calls read like printf: formatText("%s %d", {name, n}).
  fmtArg(std::string_view t) : text(t) {}
  fmtArg(const char* t) : text(t) {}
  fmtArg(const std::string& t) : text(t) {}
  fmtArg(int n) : isText(false), integer(n) {}
  fmtArg(long n) : isText(false), integer(n) {}
  fmtArg(long long n) : isText(false), integer(n) {}
  fmtArg(unsigned n) : isText(false), integer(n) {}
  fmtArg(unsigned long n) : isText(false), integer(static_cast<long long>(n)) {}
  fmtArg(unsigned long long n) : isText(false), integer(static_cast<long long>(n)) {}
};

// A text argument that is a path of this machine, which a caller that makes
// texts terminal-safe shows with terminalSafePath.
inline fmtArg pathArg(std::string_view path) {
  fmtArg a(path);
  a.isPath = true;
  return a;
}

// Fills format with args, left to right: "%s" inserts the next argument's text
// unchanged, "%d" the next argument's number in decimal, "%%" one percent
// sign. A verb given the other kind of argument prints that argument as it is;
// a verb left without an argument, any other "%" sequence and every other byte
// are copied unchanged. Arguments are never scanned for verbs.
std::string formatText(std::string_view format, std::initializer_list<fmtArg> args);
// The same filling over arguments held in a container.
std::string formatTextSpan(std::string_view format, std::span<const fmtArg> args);

// Makes text harmless for a terminal: each control character U+0000-U+001F
// and U+007F, and each byte that is no part of a well-formed UTF-8 character,
// becomes \xHH (two lowercase hex digits); each C1 control U+0080-U+009F
// becomes \u0080..\u009f, and the line separators U+2028/U+2029 and the
// bidirectional controls (U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069) become \u followed by four lowercase hex digits, so a text
// can neither break a line nor reorder what is shown around it; a backslash
// becomes \\, so that an escape shown is always one made here. Every other
// character is copied.
std::string terminalSafe(std::string_view text);

// terminalSafe for a path of this machine that the node shows as a place
// (a folder it saved, a file it wrote): the same, but a backslash, a
// separator on Windows, is kept.
std::string terminalSafePath(std::string_view path);

}  // namespace witness

// The JSON reader: turns a JSON text into a jsonDoc (the value model of
// json_value.h), repairing strings to well-formed UTF-8 and converting numbers
// to the nearest double. Pure: no I/O; single pass, no recursion, so any byte
// sequence is safe to read on a small stack.
#pragma once

#include <expected>
#include <string>

#include "witness/core/json/json_value.h"

namespace witness {

enum class readMode {
  // The text must be exactly one JSON value with only whitespace around it
  // (the state file).
  wholeText,
  // Leading whitespace, then the first JSON value; the bytes after it are never
  // looked at (HTTP bodies).
  firstValue,
};

// At most this many arrays and objects may be open at one time, counted from
// the outermost of the document.
inline constexpr int kMaxJSONDepth = 10000;

// The longest text read: the tape's 32-bit offsets must reach every string
// byte, and decoding can make a string up to three times its text.
inline constexpr std::size_t kMaxJSONText = std::size_t{1} << 30;

// Reads text into a document whose root is node 0. The document owns text as
// its `source`; strings that need no change point into it, strings with
// escapes or repaired bytes are decoded into `extra`. Objects keep the later
// of two members with the same name. Numbers are the nearest double; an
// integer literal within the signed 64-bit range is also held exactly
// (kExactInt), except "-0", which is negative zero.
// On failure returns a short ASCII description with the byte offset, such as
// "invalid JSON at byte 17: expected ',' or '}'".
// With lenientNumbers, numbers are checked for syntax only: a literal beyond
// the largest double is no fault and reads as the number 0 (the state file,
// which never reads numbers).
std::expected<jsonDoc, std::string> readJSON(std::string text, readMode mode,
                                             bool lenientNumbers = false);

}  // namespace witness

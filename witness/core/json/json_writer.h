// Writing JSON text: the canonical text of a value (keys in byte order, no
// whitespace, shortest round-trip numbers), the one string writer shared with
// the state file and the heartbeat, and the payload digest of a day.
// Pure: no I/O, no clock. Nothing here recurses.
#pragma once

#include <string>
#include <string_view>

#include "witness/core/json/json_value.h"

namespace witness {

// Appends s as a quoted JSON string: `"` and `\` escaped with a backslash,
// \b \t \n \f \r, other bytes below 0x20 as \u00XX (lowercase hex), U+2028 and
// U+2029 as \u2028 and \u2029, each byte that is not part of well-formed UTF-8
// as \ufffd, everything else as its own bytes. With escapeHtml, <, > and & are
// also written \u003c, \u003e, \u0026 (the state file and the heartbeat).
void writeJSONString(std::string& out, std::string_view s, bool escapeHtml);

// Appends the number text of x: shortest round-trip digits, plain layout for
// 1e-6 <= |x| < 1e21 (100, 0.000001, 100000000000000000000), otherwise the
// exponent form (1e+21, 1.5e-10); negative zero is written "-0".
// REQUIRES: x is finite.
void writeNumberText(std::string& out, double x);

// Appends the text of a scalar: null, true, false, its number text, or its
// string text without the escaping of <, > and &.
// REQUIRES: v is not an array or object, and a number in it is finite.
void writeJSONScalar(std::string& out, jsonValue v);

// Appends the canonical text of v: object members in ascending byte order of
// their keys, no whitespace, scalars as writeJSONScalar writes them. The digest
// of a day is taken over this text. Iterative, so any depth of nesting is safe.
// REQUIRES: every number in v is finite.
void writeCanonical(std::string& out, jsonValue v);

// The canonical text of v as a new string.
// REQUIRES: every number in v is finite.
std::string canonical(jsonValue v);

// The payload digest of a day: sha256Hex(canonical(payload)), computed while the
// text is produced, through a buffer of about 64 KiB, so the whole canonical
// text is never held in memory.
// REQUIRES: every number in payload is finite.
std::string payloadDigest(jsonValue payload);

}  // namespace witness

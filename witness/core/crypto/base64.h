// Base64 in the standard alphabet with "=" padding (RFC 4648, section 4), as
// the signed notes carry keys and signatures. Pure: no I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace witness {

// The base64 text of bytes, padded to a multiple of four characters.
std::string base64Encode(std::string_view bytes);

// The bytes of a base64 text in the padded form base64Encode writes, and only
// that form: nothing for a text whose length is not a multiple of four, that
// holds any other character (line breaks and spaces included), whose padding
// is misplaced, or whose last character carries bits that the bytes leave
// unused (so that each byte string has exactly one accepted text).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace witness

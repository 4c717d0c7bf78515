// Cutting a byte text into pieces that each end on a UTF-8 character
// boundary, for writers that take a limited number of bytes at a time. Pure:
// no I/O.
#pragma once

#include <cstddef>
#include <string_view>

namespace witness {

// The length of the first piece of bytes when no piece may exceed limit: all
// of bytes when they fit, else the longest prefix of at most limit bytes that
// does not end inside a UTF-8 sequence (the next byte is not a continuation
// byte 10xxxxxx). When no such prefix exists (limit bytes of continuation
// bytes, which is not UTF-8 anyway), limit itself, so progress is always
// made. REQUIRES: limit > 0.
std::size_t utf8ChunkLength(std::string_view bytes, std::size_t limit);

}  // namespace witness

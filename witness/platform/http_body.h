// The growth of a GET's body, shared by the HTTP backends and nothing else.
#pragma once

#include <cstddef>
#include <string>

namespace witness {

// Makes room in body for `extra` more bytes without ever throwing: false when
// the memory cannot be had, and body is then unchanged. Growth is geometric
// but never past `limit` bytes in all, which the caller has checked.
bool reserveBody(std::string& body, std::size_t extra, std::size_t limit);

// True when making room for `extra` more bytes (reserveBody) moves the bytes
// body already holds: the moment a bodyWatch must be told (http.h).
bool bodyWillMove(const std::string& body, std::size_t extra);

}  // namespace witness

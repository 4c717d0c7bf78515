// The board's requests, answered: every route of the API and the page for
// people, with every refusal a status and a one-line reason. The HTTP layer
// (board_http.cpp) only carries requests here and replies back. Effects only
// through the storage and the writer it is given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "witness/board/address_quota.h"
#include "witness/board/board_store.h"
#include "witness/board/note_writer.h"

namespace witness {

// What a request is answered with.
struct pageCache;

struct board {
  boardStore* Store = nullptr;
  noteWriter* Writer = nullptr;
  addressQuota* Quota = nullptr;
  pageCache* Pages = nullptr;  // none: every page is made anew
};

struct boardRequest {
  std::string Method;  // "GET", "HEAD", "POST", ...
  std::string Target;  // the path and query as the request line holds them
  std::string Body;
  std::string Client;  // the client address the new-key count goes by
  std::int64_t Now = 0;     // Unix seconds
  std::int64_t Millis = 0;  // a steady clock, for the page cache
};

struct boardResponse {
  int Status = 200;
  std::string ContentType;
  std::string Body;
  // A page from the cache carries its body here instead, shared by every
  // reply that sends it, so that a busy day page is never copied.
  std::shared_ptr<const std::string> SharedBody;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Log;  // a line for the operator (never an address), or empty
};

// The body of r, wherever it is held.
inline const std::string& replyBody(const boardResponse& r) { return r.SharedBody ? *r.SharedBody : r.Body; }

inline constexpr const char* kJSONType = "application/json; charset=utf-8";
inline constexpr const char* kHTMLType = "text/html; charset=utf-8";

boardResponse handleRequest(board& b, const boardRequest& r);

// The reply to a body over kMaxNoteBytes, which the HTTP layer gives
// before the body is read.
boardResponse tooLargeResponse();

}  // namespace witness

// The node's one HTTP client: GET and POST with an overall time limit per
// request, default redirect and certificate handling. Effects live in the
// backend (http_curl.cpp and its http_*_curl.cpp on POSIX, http_winhttp.cpp
// and its http_*_winhttp.cpp on Windows).
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "witness/core/requests/body_limits.h"
#include "witness/core/requests/request_fault.h"

namespace witness {

struct httpClient;

struct httpClientDeleter {
  void operator()(httpClient* c) const;
};
using httpClientPtr = std::unique_ptr<httpClient, httpClientDeleter>;

// The node always uses 30 seconds; tests pass a shorter limit.
inline constexpr std::chrono::milliseconds kRequestLimit{30000};

// A GET takes at most kMaxBodyBytes (body_limits.h), counted after
// decoding: a body declared or turning out larger fails the request ("body
// too large", requestFault::tooLarge) instead of exhausting the machine's
// memory. A request may set a
// smaller limit of its own.

// Creates the client. Connections are reused across requests made through it.
// Returns nullptr only when the HTTP library cannot be initialised.
httpClientPtr newHttpClient(std::chrono::milliseconds limit = kRequestLimit);

// Sees a GET's body as it arrives: after each piece, with every byte of the
// body so far (the bytes seen before are a prefix of those seen next) and the
// length the response declared (Content-Length; 0 when it declared none). Not
// called with bytes for a status of 400 or more. In a batch it may run on
// another thread than the caller's, one call at a time for each GET.
//
// The bytes a watch was shown stay where they are, unchanged, until the watch
// is called with an empty view: the client makes that call before the body's
// bytes move (growing past the room reserved for them), and once more when the
// GET ends, whatever its outcome (before the body is handed back, dropped, or
// abandoned with its batch). When that call returns, the watch must no longer
// read any view it was given before; a later call shows every byte again, at
// their new place.
using bodyWatch = std::function<void(std::string_view received, std::size_t declared)>;

// A GET that got no usable response: the class of what went wrong, for the
// reason a person reads, and the full description ("GET URL: why (the
// library's detail)"), password masked, for the log and the evidence.
struct httpError {
  requestFault Fault = requestFault::other;
  std::string Text;
};

struct httpResponse {
  int status = 0;
  // The whole (decoded) body when status < 400; otherwise its first
  // kRefusalBodyBytes at most, no more of it being read.
  std::string body;
  std::string date;  // the final response's Date header, empty when it had none
  // For a status of 400 or more: the final response's header lines, each
  // "Name: value" and a line feed, as received.
  std::string headers;
};

// How much of the body of a response of status 400 or more is kept: what a
// refusal says of itself.
inline constexpr std::size_t kRefusalBodyBytes = 4096;

// The reason of a GET whose body passed its limit: "GET <url>: body too large".
inline constexpr std::string_view kBodyTooLarge = "body too large";

// Sends a GET for url. The limit covers resolving, connecting, TLS, redirects
// (at most 10, only to http or https) and reading the whole body. For a final
// status of 400 or more only the body's first kRefusalBodyBytes are read,
// and the response's headers are kept. Fails with a description of what
// went wrong when no response was obtained, when the body passes maxBody
// bytes ("body too large"; at most kMaxBodyBytes count), or when the memory
// for the body cannot be had ("out of memory", requestFault::outOfMemory). The URL's path is sent as
// given: dot segments are not collapsed.
std::expected<httpResponse, httpError> httpGet(httpClient& c, std::string_view url,
                                                 std::size_t maxBody = kMaxBodyBytes,
                                                 bodyWatch watch = {});

// Several GETs in flight at once through one client, for fetching ahead.
// Each GET has the same options, limits, body cap and failure texts as
// httpGet; only the waiting is shared. The caller decides how many are in
// flight: a batch starts every GET it is given at once.
struct httpBatch;

struct httpBatchDeleter {
  void operator()(httpBatch* b) const;
};
// Destroying a batch abandons the GETs still in flight.
using httpBatchPtr = std::unique_ptr<httpBatch, httpBatchDeleter>;

// Creates a batch on c; c must outlive it. Returns nullptr only when the HTTP
// library cannot provide one.
httpBatchPtr newHttpBatch(httpClient& c);

// Starts a GET for url, whose body may hold maxBody bytes. `tag` comes back
// with its outcome.
void httpBatchStart(httpBatch& b, std::string_view url, std::size_t tag,
                    std::size_t maxBody = kMaxBodyBytes, bodyWatch watch = {});

struct httpBatchDone {
  std::size_t tag = 0;
  std::expected<httpResponse, httpError> result;
};

// Waits until one of the started GETs ends and returns it; each started GET
// is returned exactly once, in the order they end. Must not be called when
// every started GET has been returned.
httpBatchDone httpBatchWait(httpBatch& b);

// Sends body with POST and the given content type. Succeeds as soon as a
// final response's status line and headers have arrived, whatever the status,
// without reading the response body. Fails with a description when no
// response arrived within the limit. The POST is sent once: on a connection of
// its own, never reused, so a connection that a server closes cannot make it
// be sent again.
[[nodiscard]] std::string httpPost(httpClient& c, std::string_view url,
                                   std::string_view contentType, std::string_view body);

// The same POST, giving the final response's status, or what went wrong
// (its class as for a GET, its text as httpPost's).
std::expected<int, httpError> httpPostStatus(httpClient& c, std::string_view url,
                                             std::string_view contentType, std::string_view body);

}  // namespace witness

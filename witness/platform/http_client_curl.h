// The libcurl backend's shared parts: the client's record, and the set-up and
// outcome of its requests, whether a GET alone (http_curl.cpp), a batch's
// GETs (http_batch_curl.cpp) or a POST (http_post_curl.cpp). Private to the
// libcurl backend.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "witness/platform/http.h"
#include "witness/platform/http_trust_curl.h"

namespace witness {

struct httpClient {
  CURL* easy = nullptr;
  std::chrono::milliseconds limit{kRequestLimit};
  char errbuf[CURL_ERROR_SIZE] = {};
  // Made by the first batch; it keeps its connections from batch to batch.
  CURLM* multi = nullptr;
  trustLocations trusted;  // where the certificates its connections trust are
  trustUse trust;          // the easy handle's use of them
  // The connections, TLS sessions and names resolved, shared by the easy
  // handle and the batches' handles: a GET alone takes up a connection a
  // batch left, and a fresh connection resumes a TLS session.
  CURLSH* share = nullptr;
};

// The header names that libcurl matches are ASCII; compare them so.
bool startsWithIgnoringCase(std::string_view s, std::string_view prefix);

// Clears the handle's options (its connection cache survives) and sets the
// ones every request shares. Returns the first failure.
CURLcode prepare(CURL* e, char* errbuf, trustUse& trust, const httpClient& c,
                 const std::string& url);

// The body of a GET. The reservation trusts the server's Content-Length only
// up to the request's limit, since the header comes from the party being
// watched.
struct getSink {
  CURL* easy = nullptr;
  std::string body;
  std::size_t limit = kMaxBodyBytes;
  bool reserved = false;
  bool tooLarge = false;
  bool outOfMemory = false;
  bool refusal = false;      // the status is 400 or more: only the body's first bytes are kept
  // When the headers of a refusal were first seen: its first bytes are
  // waited for kRefusalWaitMillis at most.
  std::optional<std::chrono::steady_clock::time_point> refusalSince;
  std::size_t declared = 0;  // the response's Content-Length, 0 when none
  bodyWatch watch;
};

// The GET has ended, or its body is dropped: the watch is told once (http.h)
// and let go.
void endWatch(getSink& sink);

// The set-up of every GET, whether alone or in a batch: the shared options,
// the status rule, the body sink and the body cap.
CURLcode prepareGet(CURL* e, char* errbuf, trustUse& trust, const httpClient& c,
                    const std::string& url, std::size_t maxBody, getSink& sink);

// The outcome of a GET that libcurl ended with rc.
std::expected<httpResponse, httpError> finishGet(CURLcode rc, CURL* e, char* errbuf,
                                                 trustUse& trust, getSink& sink,
                                                 const std::string& url);

}  // namespace witness

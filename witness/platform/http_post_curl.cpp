// The POST of the libcurl client (http.h): sent once, on a connection of its
// own, and done as soon as a final response's headers have arrived.
#include <curl/curl.h>

#include <string>

#include "witness/platform/http.h"
#include "witness/platform/http_client_curl.h"
#include "witness/platform/http_errors_curl.h"
#include "witness/platform/http_trust_curl.h"

namespace witness {
namespace {

// Watches the header blocks of a POST. At the end of the first block that
// belongs to a final response (not 1xx, not a redirect that will be followed)
// it stops the transfer, so the response body is never read.
struct postWatch {
  long status = 0;
  bool location = false;
  bool finalSeen = false;
};

size_t onPostHeader(char* data, size_t size, size_t count, void* user) {
  auto* w = static_cast<postWatch*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    w->status = 0;
    w->location = false;
    std::size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      for (std::size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        w->status = w->status * 10 + (line[i] - '0');
      }
    }
  } else if (line == "\r\n" || line == "\n") {
    bool followed = w->status >= 300 && w->status < 400 && w->location;
    if (w->status >= 200 && !followed) {
      w->finalSeen = true;
      return 0;  // aborts the transfer with CURLE_WRITE_ERROR
    }
  } else if (startsWithIgnoringCase(line, "location:")) {
    w->location = true;
  }
  return n;
}

size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

std::expected<int, httpError> httpPostStatus(httpClient& c, std::string_view url,
                                             std::string_view contentType, std::string_view body) {
  std::string u(url);
  postWatch watch;
  std::string typeHeader = "Content-Type: " + std::string(contentType);
  curl_slist* headers = curl_slist_append(nullptr, typeHeader.c_str());
  if (headers != nullptr) {
    // Send the body at once instead of waiting for a "100 Continue".
    curl_slist* more = curl_slist_append(headers, "Expect:");
    if (more != nullptr) headers = more;
  }
  CURLcode rc = prepare(c.easy, c.errbuf, c.trust, c, u);
  auto set = [&rc](CURLcode r) {
    if (rc == CURLE_OK) rc = r;
  };
  set(curl_easy_setopt(c.easy, CURLOPT_POST, 1L));
  // An empty body is given as "" since a null pointer would make libcurl read stdin.
  set(curl_easy_setopt(c.easy, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data()));
  set(curl_easy_setopt(c.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
  set(curl_easy_setopt(c.easy, CURLOPT_HTTPHEADER, headers));
  set(curl_easy_setopt(c.easy, CURLOPT_HEADERFUNCTION, onPostHeader));
  set(curl_easy_setopt(c.easy, CURLOPT_HEADERDATA, &watch));
  set(curl_easy_setopt(c.easy, CURLOPT_WRITEFUNCTION, discardBody));
  // libcurl sends a request again when a reused connection turns out closed
  // before any answer; a heartbeat sent twice would be counted twice. So the
  // POST takes a connection of its own and leaves none to reuse.
  set(curl_easy_setopt(c.easy, CURLOPT_FRESH_CONNECT, 1L));
  set(curl_easy_setopt(c.easy, CURLOPT_FORBID_REUSE, 1L));
  if (rc == CURLE_OK) rc = curl_easy_perform(c.easy);
  tellTrustFailure(c.trust, c.errbuf);
  std::expected<int, httpError> out = static_cast<int>(watch.status);
  if (!watch.finalSeen && rc != CURLE_OK) {
    out = std::unexpected(httpError{curlFault(rc, osErrno(c.easy)),
                                    failureText("POST", u, curlError(rc, c.errbuf, osErrno(c.easy)))});
  } else if (!watch.finalSeen) {
    long status = 0;
    curl_easy_getinfo(c.easy, CURLINFO_RESPONSE_CODE, &status);
    out = static_cast<int>(status);
  }
  // The handle must not keep pointers to the header list or the body.
  curl_easy_reset(c.easy);
  curl_slist_free_all(headers);
  return out;
}

std::string httpPost(httpClient& c, std::string_view url, std::string_view contentType,
                     std::string_view body) {
  auto status = httpPostStatus(c, url, contentType, body);
  return status ? std::string() : status.error().Text;
}

}  // namespace witness

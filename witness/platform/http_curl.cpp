// The node's HTTP client on libcurl: the client, the options every request
// shares, and its GET. A batch's GETs are in http_batch_curl.cpp, the POST in
// http_post_curl.cpp.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "witness/core/fast/huge_pages.h"
#include "witness/platform/http.h"
#include "witness/platform/http_body.h"
#include "witness/platform/http_client_curl.h"
#include "witness/platform/http_errors_curl.h"
#include "witness/platform/http_trust_curl.h"

namespace witness {

void httpClientDeleter::operator()(httpClient* c) const {
  if (c == nullptr) return;
  if (c->easy != nullptr) curl_easy_cleanup(c->easy);
  if (c->multi != nullptr) curl_multi_cleanup(c->multi);
  if (c->share != nullptr) curl_share_cleanup(c->share);
  delete c;
}

namespace {

// The bytes libcurl receives at a time into its buffer for each transfer.
constexpr long kReceiveBufferBytes = 100 * 1024;

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<getSink*>(user);
  std::size_t n = size * count;
  if (!sink->reserved) {
    sink->reserved = true;
    long status = 0;
    curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
    sink->refusal = status >= 400;
  }
  // A refusal's first bytes are what it says of itself; the rest is not read
  // (returning short aborts the transfer).
  if (sink->refusal) {
    const std::size_t take = std::min(n, kRefusalBodyBytes - sink->body.size());
    sink->body.append(data, take);
    return sink->body.size() < kRefusalBodyBytes ? n : 0;
  }
  // A body without a declared length, or a compressed one, is measured as it
  // arrives; returning short aborts the transfer.
  if (n > sink->limit - sink->body.size()) {
    sink->tooLarge = true;
    return 0;
  }
  if (sink->body.empty() && sink->declared == 0) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0) {
      sink->declared = static_cast<std::size_t>(length);
      // A declared length past the limit fails before any of the body is kept.
      if (sink->declared > sink->limit) {
        sink->tooLarge = true;
        return 0;
      }
      if (reserveBody(sink->body, sink->declared, sink->limit))
        adviseHugePages(sink->body.data(), sink->body.capacity());
    }
  }
  // The watch lets go of the bytes before they move.
  if (sink->watch && bodyWillMove(sink->body, n)) sink->watch({}, sink->declared);
  if (!reserveBody(sink->body, n, sink->limit)) {
    sink->outOfMemory = true;
    return 0;
  }
  sink->body.append(data, n);
  if (sink->watch) sink->watch(sink->body, sink->declared);
  return n;
}

// A refusal's first bytes are waited for this long after its headers, at
// most: a platform that stalls there costs a moment, not the request's limit.
constexpr auto kRefusalWaitMillis = std::chrono::milliseconds(2000);

// Ends a GET whose refusal (status 400 or more) has not sent its first
// bytes within kRefusalWaitMillis of its headers; libcurl calls it at least
// once a second.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* sink = static_cast<getSink*>(user);
  long status = 0;
  curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 400) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (!sink->refusalSince) sink->refusalSince = now;
  return now - *sink->refusalSince > kRefusalWaitMillis ? 1 : 0;
}

}  // namespace

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (a != prefix[i]) return false;
  }
  return true;
}

CURLcode prepare(CURL* e, char* errbuf, trustUse& trust, const httpClient& c,
                 const std::string& url) {
  const std::chrono::milliseconds limit = c.limit;
  curl_easy_reset(e);
  errbuf[0] = '\0';
  CURLcode rc = CURLE_OK;
  auto set = [&rc](CURLcode r) {
    if (rc == CURLE_OK) rc = r;
  };
  set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf));
  set(curl_easy_setopt(e, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count())));
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L));
  set(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, ""));
  set(curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  // The path goes out as given: "/days/../x" must not become "/x".
  set(curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L));
  // Certificates are read once for the process, not for each connection.
  set(trustSharedStore(e, trust));
  if (c.share != nullptr) set(curl_easy_setopt(e, CURLOPT_SHARE, c.share));
  // Room to receive a listing page (about 72 KiB) in one read: with the
  // default 16 KiB a page costs five reads and five calls of the body sink.
  // Only a hint: after some failures (a scheme it does not serve) libcurl
  // refuses the size for the next transfer, which then reads 16 KiB at a time.
  (void)curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  return rc;
}

void endWatch(getSink& sink) {
  if (!sink.watch) return;
  sink.watch({}, 0);
  sink.watch = nullptr;
}

CURLcode prepareGet(CURL* e, char* errbuf, trustUse& trust, const httpClient& c,
                    const std::string& url, std::size_t maxBody, getSink& sink) {
  sink.easy = e;
  sink.limit = std::min(maxBody, kMaxBodyBytes);
  CURLcode rc = prepare(e, errbuf, trust, c, url);
  if (rc == CURLE_OK) rc = curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  if (rc == CURLE_OK) rc = curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
  if (rc == CURLE_OK) rc = curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
  if (rc == CURLE_OK) rc = curl_easy_setopt(e, CURLOPT_XFERINFODATA, &sink);
  if (rc == CURLE_OK) rc = curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  return rc;
}

std::expected<httpResponse, httpError> finishGet(CURLcode rc, CURL* e, char* errbuf,
                                                 trustUse& trust, getSink& sink,
                                                 const std::string& url) {
  endWatch(sink);
  tellTrustFailure(trust, errbuf);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) {
    // A refusal, whether its body ended, was let go after its first bytes or
    // was cut short: its status, headers and first bytes are the response.
    httpResponse r{static_cast<int>(status), std::move(sink.body), {}, {}};
    for (curl_header* h = nullptr; (h = curl_easy_nextheader(e, CURLH_HEADER, -1, h)) != nullptr;) {
      r.headers += h->name;
      r.headers += ": ";
      r.headers += h->value;
      r.headers += '\n';
      if (r.date.empty() && startsWithIgnoringCase(h->name, "date") && h->name[4] == '\0')
        r.date = h->value;
    }
    return r;
  }
  if (sink.tooLarge) return getFailure(requestFault::tooLarge, url, kBodyTooLarge);
  if (sink.outOfMemory) return getFailure(requestFault::outOfMemory, url, "out of memory");
  if (rc != CURLE_OK)
    return getFailure(curlFault(rc, osErrno(e)), url, curlError(rc, errbuf, osErrno(e)));
  httpResponse r{static_cast<int>(status), std::move(sink.body), {}, {}};
  curl_header* date = nullptr;
  if (curl_easy_header(e, "Date", 0, CURLH_HEADER, -1, &date) == CURLHE_OK) r.date = date->value;
  return r;
}

httpClientPtr newHttpClient(std::chrono::milliseconds limit) {
  return newHttpClientTrusting(limit, defaultTrustLocations());
}

httpClientPtr newHttpClientTrusting(std::chrono::milliseconds limit, trustLocations where) {
  static std::once_flag once;
  static CURLcode initResult = CURLE_OK;
  std::call_once(once, [] { initResult = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (initResult != CURLE_OK) return nullptr;
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return nullptr;
  httpClientPtr c(new httpClient);
  c->easy = easy;
  c->limit = limit;
  c->trusted = std::move(where);
  c->trust.Where = &c->trusted;
  // Without a share each handle keeps its own connections, as before.
  if (CURLSH* share = curl_share_init()) {
    if (curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK) {
      c->share = share;
    } else {
      curl_share_cleanup(share);
    }
  }
  return c;
}

std::expected<httpResponse, httpError> httpGet(httpClient& c, std::string_view url,
                                                 std::size_t maxBody, bodyWatch watch) {
  std::string u(url);
  getSink sink;
  sink.watch = std::move(watch);
  CURLcode rc = prepareGet(c.easy, c.errbuf, c.trust, c, u, maxBody, sink);
  if (rc != CURLE_OK) {
    endWatch(sink);
    return getFailure(curlFault(rc), u, curlError(rc, nullptr));
  }
  rc = curl_easy_perform(c.easy);
  return finishGet(rc, c.easy, c.errbuf, c.trust, sink, u);
}

}  // namespace witness

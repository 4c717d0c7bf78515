#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "witness/core/huge_pages.h"
#include "witness/core/shared_limit.h"
#include "witness/core/redact.h"
#include "witness/platform/http.h"
#include "witness/platform/http_body.h"
#include "witness/platform/http_errors_curl.h"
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

// The text of a failed request: method, URL and why, with the password that
// the URL (or libcurl's detail) may carry hidden, so no failure text the
// node shows, logs, posts or saves can hold it.
std::string failureText(std::string_view method, std::string_view url, std::string_view why) {
  return maskUrlPasswords(std::string(method) + " " + std::string(url) + ": " + std::string(why));
}

// The header names that libcurl matches are ASCII; compare them so.
bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (a != prefix[i]) return false;
  }
  return true;
}

// Clears the handle's options (its connection cache survives) and sets the
// ones every request shares. Returns the first failure.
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
void endWatch(getSink& sink) {
  if (!sink.watch) return;
  sink.watch({}, 0);
  sink.watch = nullptr;
}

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

long osErrno(CURL* easy) {
  long e = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &e);
  return e;
}

// The set-up of every GET, whether alone or in a batch: the shared options,
// the status rule, the body sink and the body cap.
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

// A failed GET of url: its class and its text.
std::unexpected<httpError> getFailure(requestFault f, std::string_view url, std::string_view why) {
  return std::unexpected(httpError{f, failureText("GET", url, why)});
}

// The outcome of a GET that libcurl ended with rc.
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

size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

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

// A batch drives its GETs through the client's multi handle, one easy handle
// per GET in flight; the handles are kept for the batch's later GETs. The
// request limit of each GET counts its share of the time (shared_limit.h):
// GETs that share a slow link all get through, as they would one by one.
struct httpBatch {
  struct slot {
    CURL* easy = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};
    trustUse trust;
    getSink sink;
    std::string url;
    std::size_t tag = 0;
    std::size_t id = 0;  // its place in slots, which names its share
    std::int64_t startedAt = 0;
    bool busy = false;
  };
  httpClient* client = nullptr;
  std::vector<std::unique_ptr<slot>> slots;
  std::deque<httpBatchDone> done;  // ended, not yet handed back
  sharedLimit shares;
};

namespace {

std::int64_t steadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Takes a GET that has ended, or is given up, out of the multi handle.
void leaveBatch(httpBatch& b, httpBatch::slot& s) {
  curl_multi_remove_handle(b.client->multi, s.easy);
  s.busy = false;
  endShare(b.shares, s.id, steadyMillis());
}

// Ends the GETs that have used up their share of the limit.
void endPastShares(httpBatch& b) {
  const std::int64_t now = steadyMillis();
  for (std::size_t id : sharesPast(b.shares, now)) {
    httpBatch::slot& s = *b.slots[id];
    curl_off_t received = 0;
    curl_easy_getinfo(s.easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
    leaveBatch(b, s);
    endWatch(s.sink);
    b.done.push_back(
        {s.tag, getFailure(requestFault::timedOut, s.url,
                           "timeout (its share of " + std::to_string(b.client->limit.count()) +
                               " ms used up after " + std::to_string(now - s.startedAt) +
                               " ms, with " + std::to_string(received) + " bytes received)")});
  }
}

}  // namespace

void httpBatchDeleter::operator()(httpBatch* b) const {
  if (b == nullptr) return;
  for (auto& s : b->slots) {
    if (s->busy) curl_multi_remove_handle(b->client->multi, s->easy);
    endWatch(s->sink);  // before the abandoned body goes
    curl_easy_cleanup(s->easy);
  }
  delete b;
}

httpBatchPtr newHttpBatch(httpClient& c) {
  if (c.multi == nullptr) c.multi = curl_multi_init();
  if (c.multi == nullptr) return nullptr;
  httpBatchPtr b(new httpBatch);
  b->client = &c;
  b->shares = newSharedLimit(c.limit.count());
  return b;
}

void httpBatchStart(httpBatch& b, std::string_view url, std::size_t tag, std::size_t maxBody,
                    bodyWatch watch) {
  httpBatch::slot* s = nullptr;
  for (auto& candidate : b.slots) {
    if (!candidate->busy) s = candidate.get();
  }
  if (s == nullptr) {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
      if (watch) watch({}, 0);
      b.done.push_back({tag, getFailure(requestFault::outOfMemory, url, "out of memory")});
      return;
    }
    s = b.slots.emplace_back(std::make_unique<httpBatch::slot>()).get();
    s->easy = easy;
    s->id = b.slots.size() - 1;
    s->trust.Where = &b.client->trusted;
  }
  s->url.assign(url);
  s->tag = tag;
  s->sink = getSink{};
  s->sink.watch = std::move(watch);
  CURLcode rc = prepareGet(s->easy, s->errbuf, s->trust, *b.client, s->url, maxBody, s->sink);
  if (rc == CURLE_OK) rc = curl_easy_setopt(s->easy, CURLOPT_PRIVATE, s);
  // The limit is the batch's to keep: libcurl's own would not know the shares.
  if (rc == CURLE_OK) rc = curl_easy_setopt(s->easy, CURLOPT_TIMEOUT_MS, 0L);
  if (rc != CURLE_OK) {
    endWatch(s->sink);
    b.done.push_back({tag, getFailure(curlFault(rc), s->url, curlError(rc, nullptr))});
    return;
  }
  if (CURLMcode mc = curl_multi_add_handle(b.client->multi, s->easy); mc != CURLM_OK) {
    endWatch(s->sink);
    b.done.push_back({tag, getFailure(requestFault::other, s->url, curl_multi_strerror(mc))});
    return;
  }
  s->busy = true;
  s->startedAt = steadyMillis();
  startShare(b.shares, s->id, s->startedAt);
  // Sends the request now, not only at the next wait.
  int running = 0;
  (void)curl_multi_perform(b.client->multi, &running);
}

httpBatchDone httpBatchWait(httpBatch& b) {
  CURLM* m = b.client->multi;
  while (b.done.empty()) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(m, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      httpBatch::slot* s = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &s);
      CURLcode rc = msg->data.result;
      leaveBatch(b, *s);
      b.done.push_back({s->tag, finishGet(rc, s->easy, s->errbuf, s->trust, s->sink, s->url)});
    }
    endPastShares(b);
    if (!b.done.empty()) break;
    bool busy = false;
    for (auto& s : b.slots) busy = busy || s->busy;
    if (!busy) return {0, std::unexpected(httpError{requestFault::other, "no GET in flight"})};
    // Waits for the sockets, at most until the next share runs out.
    const std::int64_t now = steadyMillis();
    const int wait = static_cast<int>(
        std::clamp<std::int64_t>(nextShareDeadline(b.shares, now) - now, 0, 1000));
    if (mc == CURLM_OK) mc = curl_multi_poll(m, nullptr, 0, wait, nullptr);
    if (mc != CURLM_OK) {
      // The multi handle itself failed: every GET in flight ends with its text.
      for (auto& s : b.slots) {
        if (!s->busy) continue;
        leaveBatch(b, *s);
        endWatch(s->sink);
        b.done.push_back({s->tag, getFailure(requestFault::other, s->url, curl_multi_strerror(mc))});
      }
      break;
    }
  }
  httpBatchDone d = std::move(b.done.front());
  b.done.pop_front();
  return d;
}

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

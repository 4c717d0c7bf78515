// The node's HTTP client on WinHTTP. One session handle lives as long as the
// client, so WinHTTP's connection pool is reused across requests; each request
// gets its own connect and request handles.
#include <windows.h>  // first: winhttp.h needs its types
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "witness/core/redact.h"
#include "witness/core/shared_limit.h"
#include "witness/platform/http.h"
#include "witness/platform/http_body.h"
#include "witness/platform/wide_windows.h"

namespace witness {

struct httpClient {
  HINTERNET session = nullptr;
  std::chrono::milliseconds limit{kRequestLimit};
};

void httpClientDeleter::operator()(httpClient* c) const {
  if (c == nullptr) return;
  if (c->session != nullptr) WinHttpCloseHandle(c->session);
  delete c;
}

namespace {

using steadyClock = std::chrono::steady_clock;

std::int64_t steadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             steadyClock::now().time_since_epoch())
      .count();
}

// The one place where a WinHTTP failure becomes text. The words match those of
// the other backend so the user reads the same reason on every system.
// `tlsFlags` are the secure-failure flags WinHTTP reported for the request.
std::string winHttpError(DWORD code, DWORD tlsFlags = 0) {
  if (code == ERROR_WINHTTP_SECURE_FAILURE) {
    // The flags say which check of the certificate failed, if one did.
    if (tlsFlags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) code = ERROR_WINHTTP_SECURE_INVALID_CA;
    else if (tlsFlags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) code = ERROR_WINHTTP_SECURE_CERT_CN_INVALID;
    else if (tlsFlags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) code = ERROR_WINHTTP_SECURE_CERT_DATE_INVALID;
    else if (tlsFlags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) code = ERROR_WINHTTP_SECURE_CERT_REVOKED;
    else if (tlsFlags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT) code = ERROR_WINHTTP_SECURE_INVALID_CERT;
  }
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // a socket's own timeout, as some WinHTTP implementations report it
      return "timeout";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "cannot resolve host";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "cannot connect";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "connection lost";
    case ERROR_WINHTTP_INVALID_URL: return "malformed URL";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "unsupported protocol";
    case ERROR_WINHTTP_REDIRECT_FAILED: return "redirect failed";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "malformed reply";
    case ERROR_WINHTTP_SECURE_INVALID_CA: return "certificate not trusted";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "certificate not trusted (wrong host name)";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "certificate not trusted (expired or not yet valid)";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED: return "certificate not trusted (revoked)";
    case ERROR_WINHTTP_SECURE_INVALID_CERT: return "certificate not trusted (invalid)";
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED: return "certificate not trusted (revocation unknown)";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "TLS handshake failed";
    case ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR:
    case ERROR_WINHTTP_AUTODETECTION_FAILED:
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT:
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT: return "cannot use the proxy settings";
    case ERROR_NOT_ENOUGH_MEMORY: return "out of memory";
    default: return windowsErrorText(code, L"winhttp.dll");
  }
}

// The class of a failure this backend described, for the reason a person
// reads: its own words (winHttpError's and the body reader's) say which.
requestFault faultOfReason(std::string_view why) {
  struct word {
    std::string_view text;
    requestFault fault;
  };
  static constexpr word kWords[] = {
      {"timeout", requestFault::timedOut},
      {"cannot resolve host", requestFault::nameNotFound},
      {"cannot connect", requestFault::refused},
      {"connection lost", requestFault::cutShort},
      {"certificate not trusted", requestFault::tls},
      {"TLS handshake failed", requestFault::tls},
      {"cannot use the proxy settings", requestFault::proxy},
      {"body too large", requestFault::tooLarge},
      {"out of memory", requestFault::outOfMemory},
  };
  for (const word& w : kWords)
    if (why.starts_with(w.text)) return w.fault;
  return requestFault::other;
}

struct requestGuard;
// Lets a batch close the request of a GET it abandons (see httpBatch below).
void watchRequest(httpBatch* b, requestGuard* g, bool watching);

// The deadline of one request. A timer closes the request handle when the
// deadline passes, which makes whichever WinHTTP call is blocked on it fail at
// once; before each call the per-phase timeouts are also set to the time left,
// so a phase never outlives the deadline even where closing does not cancel.
// A batch moves the deadline of its GETs as they start and end (their shares
// of the limit), and the timer with it; since a call begun before a move
// keeps the timeouts it was given, a GET of a batch gives each call
// kSharedCallRoom times the time left, room for that many GETs to share the
// link with it, and its timer keeps the deadline.
inline constexpr int kSharedCallRoom = 8;

struct requestGuard {
  HINTERNET request = nullptr;
  std::atomic<std::int64_t> deadline{0};  // steady milliseconds
  // A moment the request never goes past, however its share moves its deadline.
  std::atomic<std::int64_t> cap{std::numeric_limits<std::int64_t>::max()};
  HANDLE timer = nullptr;
  std::atomic<bool> closed{false};
  std::atomic<bool> expired{false};
  DWORD tlsFlags = 0;           // written by the status callback on this thread's calls
  httpBatch* batch = nullptr;  // the batch that may abandon the request, if any

  void close() {
    if (!closed.exchange(true)) WinHttpCloseHandle(request);
  }

  ~requestGuard() {
    if (batch != nullptr) watchRequest(batch, this, false);
    // Waits for a timer callback that is already running before closing.
    if (timer != nullptr) DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
    if (request != nullptr) close();
  }

  std::int64_t end() const { return std::min(deadline.load(), cap.load()); }

  // At least 1, so that a call's own timeout never comes before the deadline.
  int remainingMs() const {
    const std::int64_t left = end() - steadyMillis();
    return left > 1 ? static_cast<int>(std::min<std::int64_t>(left, 0x7FFFFFFF)) : 1;
  }

  bool pastDeadline() const { return expired.load() || steadyMillis() >= end(); }

  // Sets every phase's timeout to the time left before the next blocking call.
  void limitNextCall() {
    const std::int64_t now = steadyMillis();
    const std::int64_t share = std::max<std::int64_t>(1, deadline.load() - now);
    const std::int64_t capped = std::max<std::int64_t>(1, cap.load() - now);
    const int room = batch != nullptr ? kSharedCallRoom : 1;
    const int ms = static_cast<int>(std::min({share * room, capped, std::int64_t{0x7FFFFFFF}}));
    (void)WinHttpSetTimeouts(request, ms, ms, ms, ms);
    DWORD d = static_cast<DWORD>(ms);
    (void)WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &d, sizeof d);
  }
};

VOID CALLBACK onDeadline(PVOID param, BOOLEAN) {
  auto* g = static_cast<requestGuard*>(param);
  g->expired.store(true);
  g->close();
}

VOID CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength) {
  if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || context == 0) return;
  if (info != nullptr && infoLength >= sizeof(DWORD)) {
    reinterpret_cast<requestGuard*>(context)->tlsFlags = *static_cast<DWORD*>(info);
  }
}

struct handleCloser {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using handle = std::unique_ptr<void, handleCloser>;

// The pieces of an http or https URL that WinHTTP needs.
struct urlParts {
  std::wstring host;
  std::wstring target;  // path and query, without any fragment
  INTERNET_PORT port = 0;
  bool secure = false;
};

// Splits url; the error is a plain reason. Only http and https are accepted.
std::expected<urlParts, std::string> crack(std::string_view url) {
  std::wstring wide = wideFromUtf8(url);
  if (wide.empty()) return std::unexpected("malformed URL");
  URL_COMPONENTS uc{};
  uc.dwStructSize = sizeof uc;
  // -1: WinHTTP points each component into `wide` instead of copying it.
  uc.dwSchemeLength = uc.dwHostNameLength = uc.dwUrlPathLength = uc.dwExtraInfoLength = ~DWORD{0};
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &uc)) {
    DWORD e = GetLastError();
    return std::unexpected(e == ERROR_WINHTTP_UNRECOGNIZED_SCHEME ? "unsupported protocol"
                                                                  : "malformed URL");
  }
  if (uc.nScheme != INTERNET_SCHEME_HTTP && uc.nScheme != INTERNET_SCHEME_HTTPS) {
    return std::unexpected("unsupported protocol");
  }
  if (uc.dwHostNameLength == 0) return std::unexpected("malformed URL");
  urlParts p;
  p.host.assign(uc.lpszHostName, uc.dwHostNameLength);
  p.port = uc.nPort;
  p.secure = uc.nScheme == INTERNET_SCHEME_HTTPS;
  if (uc.lpszUrlPath != nullptr) p.target.assign(uc.lpszUrlPath, uc.dwUrlPathLength);
  if (uc.lpszExtraInfo != nullptr) p.target.append(uc.lpszExtraInfo, uc.dwExtraInfoLength);
  if (auto hash = p.target.find(L'#'); hash != std::wstring::npos) p.target.resize(hash);
  if (p.target.empty() || p.target[0] != L'/') p.target.insert(0, 1, L'/');
  return p;
}

// Opens the connect and request handles for one request, with the client's
// request options, and arms its deadline of c.limit from now. Returns a plain
// reason on failure.
std::string openRequest(httpClient& c, const wchar_t* verb, std::string_view url,
                        handle& connect, requestGuard& g) {
  g.deadline = steadyMillis() + c.limit.count();
  auto parts = crack(url);
  if (!parts) return parts.error();
  connect.reset(WinHttpConnect(c.session, parts->host.c_str(), parts->port, 0));
  if (!connect) return winHttpError(GetLastError());
  // The target goes out as given, as on the other backend: the node has
  // already escaped what cannot stand in a request line, and WinHTTP neither
  // escapes it again nor collapses its dot segments.
  g.request = WinHttpOpenRequest(connect.get(), verb, parts->target.c_str(), nullptr,
                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                 WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                                     (parts->secure ? WINHTTP_FLAG_SECURE : 0));
  if (g.request == nullptr) return winHttpError(GetLastError());

  // Redirects: at most 10, also from https to http; WinHTTP follows only to
  // http and https. No cookies are kept. Bodies are decompressed where the
  // system can (Windows 8.1 and later); elsewhere they arrive as sent.
  DWORD v = 10;
  (void)WinHttpSetOption(g.request, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &v, sizeof v);
  v = WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
  (void)WinHttpSetOption(g.request, WINHTTP_OPTION_REDIRECT_POLICY, &v, sizeof v);
  v = WINHTTP_DISABLE_COOKIES;
  (void)WinHttpSetOption(g.request, WINHTTP_OPTION_DISABLE_FEATURE, &v, sizeof v);
  v = WINHTTP_DECOMPRESSION_FLAG_ALL;
  (void)WinHttpSetOption(g.request, WINHTTP_OPTION_DECOMPRESSION, &v, sizeof v);

  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&g);
  (void)WinHttpSetOption(g.request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  (void)WinHttpSetStatusCallback(g.request, onStatus, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);

  if (!CreateTimerQueueTimer(&g.timer, nullptr, onDeadline, &g,
                             static_cast<DWORD>(g.remainingMs()), 0, WT_EXECUTEONLYONCE)) {
    g.timer = nullptr;  // the per-phase timeouts still bound the request
  }
  return {};
}

// The reason a WinHTTP call on the request failed: the deadline when it has
// passed (the timer may have closed the handle under the call), else the code.
std::string failure(const requestGuard& g, DWORD code) {
  if (g.pastDeadline()) return "timeout";
  return winHttpError(code, g.tlsFlags);
}

// Sends the request and waits for the final response's headers, following
// redirects. Returns the status, or a plain reason.
std::expected<int, std::string> exchange(requestGuard& g, const wchar_t* headers, std::string_view body) {
  g.limitNextCall();
  DWORD length = static_cast<DWORD>(body.size());
  LPVOID data = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data());
  if (!WinHttpSendRequest(g.request, headers, headers != nullptr ? static_cast<DWORD>(-1L) : 0, data,
                          length, length, 0)) {
    return std::unexpected(failure(g, GetLastError()));
  }
  if (g.pastDeadline()) return std::unexpected("timeout");
  g.limitNextCall();
  if (!WinHttpReceiveResponse(g.request, nullptr)) return std::unexpected(failure(g, GetLastError()));
  if (g.pastDeadline()) return std::unexpected("timeout");

  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(g.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return std::unexpected(failure(g, GetLastError()));
  }
  // WinHTTP hands back a redirect it did not follow: one past the limit, or one
  // to a scheme other than http or https.
  if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
    DWORD locationSize = 0;
    WinHttpQueryHeaders(g.request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &locationSize, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) return std::unexpected("redirect failed");
  }
  return static_cast<int>(status);
}

// The Content-Length the response declared; 0 when it declared none (or one
// that does not fit in 32 bits).
std::size_t declaredLength(HINTERNET request) {
  DWORD length = 0;
  DWORD size = sizeof length;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &length, &size, WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  return length;
}

// Reads the response's body into `body`, at most limit bytes, showing it to
// the watch as it grows. Returns a plain reason on failure.
std::string readBody(requestGuard& g, std::size_t limit, std::string& body,
                     const bodyWatch& watch) {
  const std::size_t declared = watch ? declaredLength(g.request) : 0;
  char chunk[65536];
  for (;;) {
    if (g.pastDeadline()) return "timeout";
    g.limitNextCall();
    DWORD got = 0;
    if (!WinHttpReadData(g.request, chunk, sizeof chunk, &got)) return failure(g, GetLastError());
    if (got == 0) return {};
    // The body comes from the party being watched: it may not fill memory.
    if (got > limit - body.size()) return std::string(kBodyTooLarge);
    // The watch lets go of the bytes before they move.
    if (watch && bodyWillMove(body, got)) watch({}, declared);
    if (!reserveBody(body, got, limit)) return "out of memory";
    body.append(chunk, got);
    if (watch) watch(body, declared);
  }
}

// A refusal's first bytes are waited for this long after its headers, at
// most: a platform that stalls there costs a moment, not the request's limit.
constexpr auto kRefusalWait = std::chrono::milliseconds(2000);

// A refusal (status 400 or more): its header lines, each "Name: value" and a
// line feed, and the first kRefusalBodyBytes of its body, no more read.
void readRefusal(requestGuard& g, httpResponse& r) {
  DWORD size = 0;
  WinHttpQueryHeaders(g.request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0) {
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (WinHttpQueryHeaders(g.request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                            raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
      raw.resize(size / sizeof(wchar_t));
      // The status line first, then one header a line.
      std::size_t at = raw.find(L"\r\n");
      while (at != std::wstring::npos && at + 2 < raw.size()) {
        std::size_t end = raw.find(L"\r\n", at + 2);
        std::wstring_view line(raw.data() + at + 2, (end == std::wstring::npos ? raw.size() : end) - at - 2);
        if (!line.empty()) r.headers += utf8FromWide(line) + "\n";
        at = end;
      }
    }
  }
  g.cap = std::min(g.cap.load(), steadyMillis() + kRefusalWait.count());
  char chunk[4096];
  while (r.body.size() < kRefusalBodyBytes && !g.pastDeadline()) {
    g.limitNextCall();
    DWORD got = 0;
    if (!WinHttpReadData(g.request, chunk, sizeof chunk, &got) || got == 0) break;
    r.body.append(chunk, std::min<std::size_t>(got, kRefusalBodyBytes - r.body.size()));
  }
}

// The one GET of the client, alone or on a batch's worker thread; the batch,
// when given, may close the request to abandon it.
std::expected<httpResponse, httpError> runGet(httpClient& c, std::string_view url,
                                                std::size_t maxBody, httpBatch* batch,
                                                const bodyWatch& watch) {
  const std::size_t limit = std::min(maxBody, kMaxBodyBytes);
  // The password the URL may carry never reaches a failure text.
  const std::string context = maskUrlPasswords("GET " + std::string(url) + ": ");
  // The GET has ended: the watch is told before the body is handed back or
  // dropped (http.h).
  auto ended = [&watch] {
    if (watch) watch({}, 0);
  };
  handle connect;
  requestGuard g;
  if (std::string err = openRequest(c, L"GET", url, connect, g); !err.empty()) {
    ended();
    return std::unexpected(httpError{faultOfReason(err), context + err});
  }
  if (batch != nullptr) watchRequest(g.batch = batch, &g, true);
  auto status = exchange(g, nullptr, {});
  if (!status) {
    ended();
    return std::unexpected(httpError{faultOfReason(status.error()), context + status.error()});
  }
  httpResponse r;
  r.status = *status;
  wchar_t date[128];
  DWORD dateSize = sizeof date;
  if (WinHttpQueryHeaders(g.request, WINHTTP_QUERY_DATE, WINHTTP_HEADER_NAME_BY_INDEX, date,
                          &dateSize, WINHTTP_NO_HEADER_INDEX)) {
    r.date = utf8FromWide(std::wstring_view(date, dateSize / sizeof(wchar_t)));
  }
  if (r.status >= 400) {
    readRefusal(g, r);
    ended();
    return r;
  }
  std::string err = readBody(g, limit, r.body, watch);
  ended();
  if (!err.empty()) return std::unexpected(httpError{faultOfReason(err), context + err});
  return r;
}

}  // namespace

// WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY (Windows 8.1 and later) follows the
// system's proxy settings, automatic configuration included; older systems
// refuse it and get WinHTTP's default proxy settings instead.
httpClientPtr newHttpClient(std::chrono::milliseconds limit) {
  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) {
    session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (session == nullptr) return nullptr;
  // TLS 1.2 and 1.3 where the system knows 1.3; Windows 7 needs TLS 1.2 asked
  // for explicitly.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    (void)WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  return httpClientPtr(new httpClient{session, limit});
}

std::expected<httpResponse, httpError> httpGet(httpClient& c, std::string_view url,
                                                 std::size_t maxBody, bodyWatch watch) {
  return runGet(c, url, maxBody, nullptr, watch);
}

std::expected<int, httpError> httpPostStatus(httpClient& c, std::string_view url,
                                             std::string_view contentType, std::string_view body) {
  const std::string context = maskUrlPasswords("POST " + std::string(url) + ": ");
  handle connect;
  requestGuard g;
  if (std::string err = openRequest(c, L"POST", url, connect, g); !err.empty())
    return std::unexpected(httpError{faultOfReason(err), context + err});
  // A POST on a kept-alive connection that the server closed may be sent
  // again by WinHTTP, and a heartbeat sent twice is counted twice: the POST
  // keeps no connection alive and takes none from the pool.
  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_KEEP_ALIVE;
  (void)WinHttpSetOption(g.request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  const std::wstring headers = L"Content-Type: " + wideFromUtf8(contentType) + L"\r\n";
  auto status = exchange(g, headers.c_str(), body);
  if (!status) return std::unexpected(httpError{faultOfReason(status.error()), context + status.error()});
  return *status;
}

std::string httpPost(httpClient& c, std::string_view url, std::string_view contentType,
                     std::string_view body) {
  auto status = httpPostStatus(c, url, contentType, body);
  return status ? std::string() : status.error().Text;
}

// A batch runs each GET with runGet on a worker thread; the workers (as many
// as GETs were ever in flight at once) take GETs from one queue and hand the
// outcomes back through another. WinHTTP's session is safe to share between
// threads.
struct httpBatch {
  httpClient* client = nullptr;
  CRITICAL_SECTION lock;
  CONDITION_VARIABLE changed;  // a GET was queued or ended, or the batch stops
  struct get {
    std::string url;
    std::size_t tag = 0;
    std::size_t maxBody = kMaxBodyBytes;
    bodyWatch watch;
  };
  std::deque<get> queued;
  std::deque<httpBatchDone> done;
  std::vector<HANDLE> workers;
  std::vector<requestGuard*> open;  // requests under way, closed on abandoning
  std::size_t idle = 0;             // workers waiting for a GET
  bool stopping = false;
  // The limit of each GET counts its share of the time (shared_limit.h), so
  // GETs that share a slow link all get through, as they would one by one.
  sharedLimit shares;
};

namespace {

std::size_t shareId(const requestGuard* g) { return reinterpret_cast<std::uintptr_t>(g); }

// Moves the deadline of every GET under way to where its share now puts it,
// and its timer with it. REQUIRES: b->lock is held.
void moveDeadlines(httpBatch* b, std::int64_t now) {
  for (requestGuard* g : b->open) {
    const std::int64_t d = shareDeadline(b->shares, shareId(g), now);
    g->deadline = d;
    const std::int64_t at = std::min(d, g->cap.load());
    const auto due = static_cast<DWORD>(std::max<std::int64_t>(0, at - now));
    if (g->timer != nullptr) (void)ChangeTimerQueueTimer(nullptr, g->timer, due, 0);
  }
}

void watchRequest(httpBatch* b, requestGuard* g, bool watching) {
  EnterCriticalSection(&b->lock);
  const std::int64_t now = steadyMillis();
  if (!watching) {
    if (std::erase(b->open, g) != 0) {
      endShare(b->shares, shareId(g), now);
      moveDeadlines(b, now);
    }
  } else if (b->stopping) {
    g->close();
  } else {
    b->open.push_back(g);
    startShare(b->shares, shareId(g), now);
    moveDeadlines(b, now);
  }
  LeaveCriticalSection(&b->lock);
}

DWORD WINAPI batchWorker(LPVOID param) {
  auto* b = static_cast<httpBatch*>(param);
  EnterCriticalSection(&b->lock);
  for (;;) {
    while (b->queued.empty() && !b->stopping) {
      ++b->idle;
      SleepConditionVariableCS(&b->changed, &b->lock, INFINITE);
      --b->idle;
    }
    if (b->stopping) break;
    httpBatch::get g = std::move(b->queued.front());
    b->queued.pop_front();
    LeaveCriticalSection(&b->lock);
    auto result = runGet(*b->client, g.url, g.maxBody, b, g.watch);
    EnterCriticalSection(&b->lock);
    b->done.push_back({g.tag, std::move(result)});
    WakeAllConditionVariable(&b->changed);
  }
  LeaveCriticalSection(&b->lock);
  return 0;
}

}  // namespace

void httpBatchDeleter::operator()(httpBatch* b) const {
  if (b == nullptr) return;
  EnterCriticalSection(&b->lock);
  b->stopping = true;
  for (requestGuard* g : b->open) g->close();
  WakeAllConditionVariable(&b->changed);
  LeaveCriticalSection(&b->lock);
  for (HANDLE w : b->workers) {
    WaitForSingleObject(w, INFINITE);
    CloseHandle(w);
  }
  // GETs that never started end too.
  for (httpBatch::get& g : b->queued) {
    if (g.watch) g.watch({}, 0);
  }
  DeleteCriticalSection(&b->lock);
  delete b;
}

httpBatchPtr newHttpBatch(httpClient& c) {
  httpBatchPtr b(new httpBatch);
  b->client = &c;
  b->shares = newSharedLimit(c.limit.count());
  InitializeCriticalSection(&b->lock);
  InitializeConditionVariable(&b->changed);
  return b;
}

void httpBatchStart(httpBatch& b, std::string_view url, std::size_t tag, std::size_t maxBody,
                    bodyWatch watch) {
  EnterCriticalSection(&b.lock);
  b.queued.push_back({std::string(url), tag, maxBody, std::move(watch)});
  bool spawn = b.queued.size() > b.idle;
  WakeAllConditionVariable(&b.changed);
  LeaveCriticalSection(&b.lock);
  if (!spawn) return;
  HANDLE w = CreateThread(nullptr, 0, batchWorker, &b, 0, nullptr);
  if (w != nullptr) {
    b.workers.push_back(w);
  } else if (b.workers.empty()) {
    // No worker can run it: the GET ends here.
    const DWORD code = GetLastError();
    EnterCriticalSection(&b.lock);
    bodyWatch dropped = std::move(b.queued.back().watch);
    b.queued.pop_back();
    b.done.push_back({tag, std::unexpected(httpError{
                               requestFault::other,
                               maskUrlPasswords("GET " + std::string(url) + ": ") + winHttpError(code)})});
    LeaveCriticalSection(&b.lock);
    if (dropped) dropped({}, 0);
  }
}

httpBatchDone httpBatchWait(httpBatch& b) {
  EnterCriticalSection(&b.lock);
  while (b.done.empty()) SleepConditionVariableCS(&b.changed, &b.lock, INFINITE);
  httpBatchDone d = std::move(b.done.front());
  b.done.pop_front();
  LeaveCriticalSection(&b.lock);
  return d;
}

}  // namespace witness

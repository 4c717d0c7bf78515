// The node's HTTP client on WinHTTP. One session handle lives as long as the
// client, so WinHTTP's connection pool is reused across requests; each request
// gets its own connect and request handles. A batch's GETs are in
// http_batch_winhttp.cpp, the POST in http_post_winhttp.cpp.
#include <windows.h>  // first: winhttp.h needs its types
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "witness/core/texts/redact.h"
#include "witness/platform/http.h"
#include "witness/platform/http_body.h"
#include "witness/platform/http_client_winhttp.h"
#include "witness/platform/http_errors_winhttp.h"
#include "witness/platform/wide_windows.h"

namespace witness {

void httpClientDeleter::operator()(httpClient* c) const {
  if (c == nullptr) return;
  if (c->session != nullptr) WinHttpCloseHandle(c->session);
  delete c;
}

namespace {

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

}  // namespace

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

namespace {

// The reason a WinHTTP call on the request failed: the deadline when it has
// passed (the timer may have closed the handle under the call), else the code.
std::string failure(const requestGuard& g, DWORD code) {
  if (g.pastDeadline()) return "timeout";
  return winHttpError(code, g.tlsFlags);
}

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace witness

#include "witness/platform/http_errors_curl.h"

#include <cerrno>

#include "witness/core/texts/redact.h"

namespace witness {
namespace {

// Plain descriptions of the failures a request commonly meets.
struct plainText {
  CURLcode code;
  const char* text;
};

constexpr plainText kPlainTexts[] = {
    {CURLE_OPERATION_TIMEDOUT, "timeout"},
    {CURLE_COULDNT_RESOLVE_HOST, "cannot resolve host"},
    {CURLE_COULDNT_RESOLVE_PROXY, "cannot resolve proxy"},
    {CURLE_URL_MALFORMAT, "malformed URL"},
    {CURLE_UNSUPPORTED_PROTOCOL, "unsupported protocol"},
    {CURLE_TOO_MANY_REDIRECTS, "too many redirects"},
    {CURLE_PEER_FAILED_VERIFICATION, "certificate not trusted"},
    {CURLE_SSL_CONNECT_ERROR, "TLS handshake failed"},
    {CURLE_SSL_CACERT_BADFILE, "cannot load trusted certificates"},
    {CURLE_SEND_ERROR, "connection lost while sending"},
    {CURLE_RECV_ERROR, "connection lost while receiving"},
    {CURLE_PARTIAL_FILE, "body cut short"},
    {CURLE_GOT_NOTHING, "empty reply"},
    {CURLE_WEIRD_SERVER_REPLY, "malformed reply"},
    {CURLE_BAD_CONTENT_ENCODING, "cannot decode body"},
    {CURLE_FILESIZE_EXCEEDED, "body too large"},
    {CURLE_OUT_OF_MEMORY, "out of memory"},
};

}  // namespace

std::string curlError(CURLcode code, const char* errbuf, long osErrno) {
  const char* plain = nullptr;
  for (const auto& p : kPlainTexts) {
    if (p.code == code) plain = p.text;
  }
  if (code == CURLE_COULDNT_CONNECT) {
    plain = osErrno == ECONNREFUSED   ? "connection refused"
            : osErrno == ENETUNREACH  ? "network unreachable"
            : osErrno == EHOSTUNREACH ? "host unreachable"
                                      : "cannot connect";
  }
  std::string detail = errbuf != nullptr ? std::string(errbuf) : std::string();
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  if (plain == nullptr) return detail.empty() ? std::string(curl_easy_strerror(code)) : detail;
  if (detail.empty()) return plain;
  return std::string(plain) + " (" + detail + ")";
}

requestFault curlFault(CURLcode code, long osErrno) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return requestFault::nameNotFound;
    case CURLE_COULDNT_CONNECT:
      return osErrno == ECONNREFUSED ? requestFault::refused : requestFault::other;
    case CURLE_OPERATION_TIMEDOUT: return requestFault::timedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE: return requestFault::tls;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING: return requestFault::cutShort;
    case CURLE_FILESIZE_EXCEEDED: return requestFault::tooLarge;
    case CURLE_OUT_OF_MEMORY: return requestFault::outOfMemory;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY: return requestFault::proxy;
    default: return requestFault::other;
  }
}

long osErrno(CURL* easy) {
  long e = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &e);
  return e;
}

std::string failureText(std::string_view method, std::string_view url, std::string_view why) {
  return maskUrlPasswords(std::string(method) + " " + std::string(url) + ": " + std::string(why));
}

std::unexpected<httpError> getFailure(requestFault f, std::string_view url, std::string_view why) {
  return std::unexpected(httpError{f, failureText("GET", url, why)});
}

}  // namespace witness

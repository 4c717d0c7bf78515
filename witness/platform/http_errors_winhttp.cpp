#include "witness/platform/http_errors_winhttp.h"

#include <windows.h>  // first: winhttp.h needs its types
#include <winhttp.h>

#include "witness/platform/wide_windows.h"

namespace witness {

std::string winHttpError(DWORD code, DWORD tlsFlags) {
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

}  // namespace witness

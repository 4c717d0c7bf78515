// The POST of the WinHTTP client (http.h): sent once, on a connection of its
// own, and done as soon as a final response's headers have arrived.
#include <windows.h>  // first: winhttp.h needs its types
#include <winhttp.h>

#include <string>

#include "witness/core/texts/redact.h"
#include "witness/platform/http.h"
#include "witness/platform/http_client_winhttp.h"
#include "witness/platform/http_errors_winhttp.h"
#include "witness/platform/wide_windows.h"

namespace witness {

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

}  // namespace witness

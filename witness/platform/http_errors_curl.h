// The libcurl backend's one place where a failure becomes text and a class:
// a plain description followed by libcurl's own detail, the class of reason a
// person reads, and the text of a failed request. Private to the libcurl
// backend (http_*_curl.cpp).
#pragma once

#include <curl/curl.h>

#include <expected>
#include <string>
#include <string_view>

#include "witness/core/requests/request_fault.h"
#include "witness/platform/http.h"

namespace witness {

// A plain description, followed by libcurl's own detail when it gave one.
// osErrno refines a failed connect (CURLINFO_OS_ERRNO).
std::string curlError(CURLcode code, const char* errbuf, long osErrno = 0);

// The class of a libcurl failure, for the reason a person reads.
requestFault curlFault(CURLcode code, long osErrno = 0);

// The error number the system gave for easy's last failed connect, 0 when none.
long osErrno(CURL* easy);

// The text of a failed request: method, URL and why, with the password that
// the URL (or libcurl's detail) may carry hidden, so no failure text the
// node shows, logs, posts or saves can hold it.
std::string failureText(std::string_view method, std::string_view url, std::string_view why);

// A failed GET of url: its class and its text.
std::unexpected<httpError> getFailure(requestFault f, std::string_view url, std::string_view why);

}  // namespace witness

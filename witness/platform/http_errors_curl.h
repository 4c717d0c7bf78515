// The libcurl backend's one place where a failure becomes text and a class:
// a plain description followed by libcurl's own detail, and the class of
// reason a person reads. Private to http_curl.cpp.
#pragma once

#include <curl/curl.h>

#include <string>

#include "witness/core/request_fault.h"

namespace witness {

// A plain description, followed by libcurl's own detail when it gave one.
// osErrno refines a failed connect (CURLINFO_OS_ERRNO).
std::string curlError(CURLcode code, const char* errbuf, long osErrno = 0);

// The class of a libcurl failure, for the reason a person reads.
requestFault curlFault(CURLcode code, long osErrno = 0);

}  // namespace witness

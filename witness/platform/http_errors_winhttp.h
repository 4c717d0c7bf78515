// The WinHTTP backend's one place where a failure becomes text and a class:
// the words of a WinHTTP failure, the same as the other backend's, and the
// class of reason a person reads. Private to the WinHTTP backend
// (http_*_winhttp.cpp).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "witness/core/requests/request_fault.h"

namespace witness {

// The one place where a WinHTTP failure becomes text. The words match those of
// the other backend so the user reads the same reason on every system.
// `tlsFlags` are the secure-failure flags WinHTTP reported for the request.
std::string winHttpError(DWORD code, DWORD tlsFlags = 0);

// The class of a failure this backend described, for the reason a person
// reads: its own words (winHttpError's and the body reader's) say which.
requestFault faultOfReason(std::string_view why);

}  // namespace witness

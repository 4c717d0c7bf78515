// Why a request of the cycle gave nothing to read, in the words a person
// reads and the HTTP library's behind them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "witness/core/requests/request_fault.h"
#include "witness/platform/http.h"

namespace witness {

// Why a request gave nothing to read: the short reason a person reads
// (Text), and the HTTP library's own words behind it (Detail), for the log
// and the evidence; Detail is empty when Text says it all.
struct fetchFailure {
  std::string Text;
  std::string Detail;
};

fetchFailure failureOf(const httpError& e, std::string_view url);

fetchFailure withPrefix(std::string_view prefix, fetchFailure f);

// Why a response of this status is not read (reason, naming url), with the
// request and status as the detail; nothing below 400.
std::optional<fetchFailure> statusFault(int status, std::string_view url,
                                        decltype(statusReason)* reason = statusReason);

}  // namespace witness

#include "witness/node/fetch_failure.h"

#include <utility>

#include "witness/core/texts/redact.h"

namespace witness {

fetchFailure failureOf(const httpError& e, std::string_view url) {
  std::string reason = faultReason(e.Fault, url);
  if (reason.empty()) return {e.Text, {}};
  return {std::move(reason), e.Text};
}

fetchFailure withPrefix(std::string_view prefix, fetchFailure f) {
  f.Text.insert(0, prefix);
  return f;
}

std::optional<fetchFailure> statusFault(int status, std::string_view url,
                                        decltype(statusReason)* reason) {
  if (status < 400) return std::nullopt;
  // The texts go to the heartbeat and the evidence too: no password in them.
  const std::string shown = maskUrlPasswords(url);
  return fetchFailure{reason(status, shown),
                      "GET " + shown + ": HTTP " + std::to_string(status)};
}

}  // namespace witness

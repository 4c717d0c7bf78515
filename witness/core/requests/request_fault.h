// Why a request to the platform got no usable answer, in classes a person can
// act on, and the short reason shown for each; the library's own words stay
// for the log and the evidence. Pure: no I/O.
#pragma once

#include <string>
#include <string_view>

namespace witness {

enum class requestFault {
  other,         // anything else: the library's words are the reason
  nameNotFound,  // the host name does not resolve
  refused,       // nothing listens at the address
  timedOut,      // the request's time limit ran out
  tls,           // the TLS handshake or the certificate check failed
  cutShort,      // the connection ended before the whole answer came
  tooLarge,      // the answer passed the node's limit for it
  outOfMemory,   // this machine had not the memory for the answer
  proxy,         // the proxy could not be used
};

// The host of url ("api.example" of "https://user@api.example:8443/x"), or
// url itself when it has no "//".
std::string hostOf(std::string_view url);

// The short reason shown for a request to url that failed with f; empty for
// requestFault::other, whose library text is shown instead.
std::string faultReason(requestFault f, std::string_view url);

// The reason shown for a final status of 400 or more: 404 says the platform
// has not opened its public ledger or the address is wrong; each names url.
std::string statusReason(int status, std::string_view url);

// The same for the record of a day the listing named: there a 404 says the
// platform has no record of that day, not that its ledger is closed.
std::string dayStatusReason(int status, std::string_view url);

}  // namespace witness

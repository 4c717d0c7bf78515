// The certificates every HTTPS connection of the process verifies against:
// one store, read from the trusted locations once and handed to each
// connection libcurl makes (the listing's, each batch GET's, the POST's), read
// again only when the bundle file changes. Private to the libcurl backend and
// its tests.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "witness/platform/http.h"

namespace witness {

// Where trusted certificates are: a bundle file of PEM certificates and a
// directory of them named by hash. Either may be empty (not used).
struct trustLocations {
  std::string File;
  std::string Dir;
};

// What one handle's connections use: the locations, and the reason the store
// could not be read, for the failure's text.
struct trustUse {
  const trustLocations* Where = nullptr;
  std::string Failure;  // empty unless the last connection could not get the store
};

// The locations libcurl reads by default (its built-in bundle and directory).
trustLocations defaultTrustLocations();

// Sets e's connections to verify against the process's store for *use.Where
// in place of reading the locations for each connection. Where this libcurl
// cannot take a store from the node (another TLS library than the node's
// OpenSSL), e reads the locations itself, as each connection did before.
// Returns the first failure of setting the options.
// REQUIRES: use outlives every transfer of e that starts before the next call.
CURLcode trustSharedStore(CURL* e, trustUse& use);

// A failure's detail when the store could not be read: libcurl's own text
// (in errbuf) replaced with the reason, and use.Failure cleared.
void tellTrustFailure(trustUse& use, char* errbuf);

// How many times the process read a store from its locations so far.
std::size_t trustStoreReads();

// Creates a client (http.h) whose connections trust the certificates at
// `where` instead of the system's.
httpClientPtr newHttpClientTrusting(std::chrono::milliseconds limit, trustLocations where);

}  // namespace witness

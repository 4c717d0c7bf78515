// Day record texts for tests: a record around a payload text, with a given
// payload_hash, or with the payload's own digest (so that a check goes on to
// its rows).
#pragma once

#include <string>

#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_reader.h"

namespace witness {

inline std::string testDayRecord(const std::string& payload, const std::string& hash) {
  return R"({"chain_hash":"c","day":"d","payload":)" + payload + R"(,"payload_hash":")" + hash +
         "\"}";
}

inline std::string ownTestDayRecord(const std::string& payload) {
  auto doc = readJSON(payload, readMode::wholeText);
  return testDayRecord(payload, doc ? payloadDigest(rootOf(*doc)) : "");
}

}  // namespace witness

// A ledger for tests: days with their payload texts, the anchors and day
// bodies a platform would serve for them, and a fake-platform handler that
// serves them with paging, heartbeats and the summary.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/fake_platform/fake_platform.h"
#include "witness/core/ledger/records.h"

namespace witness {

struct testLedger {
  std::vector<anchor> anchors;                // in chain order
  std::map<std::string, std::string> bodies;  // day -> day record body
  std::size_t anchorsPerPage = 400;
  std::string summary = R"({"online":3})";
  // Replies that replace the normal ones, by request target.
  std::map<std::string, fakeReply> overrides;
};

// Builds a consistent ledger: each day's payload_hash and chain_hash computed
// from its payload text.
testLedger makeLedger(const std::vector<std::pair<std::string, std::string>>& days);

// The JSON text of an anchor listing page.
std::string anchorsJSON(const std::vector<anchor>& anchors);

// Serves the ledger: listing pages after a cursor, day records, 200 for
// heartbeats, the summary; 404 for anything else.
fakeReply serveLedger(const testLedger& l, const fakeRequest& r);

}  // namespace witness

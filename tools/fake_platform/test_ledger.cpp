/*
 * Turns day names and payload texts into a hash-chained ledger and answers requests from it.
 * makeLedger does the hashing up front, so serveLedger only looks things up and a test may change
 * the ledger's fields between requests. Overrides are checked before any route, which lets a test
 * swap in a faulty reply for one exact target.
 */
#include "tools/fake_platform/test_ledger.h"

#include <charconv>

#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"

namespace witness {

// The payload text goes into the body unchanged, while the digest is taken from its parsed value.
// A text that does not parse still gets an anchor and a body, with an empty digest chained in.
testLedger makeLedger(const std::vector<std::pair<std::string, std::string>>& days) {
  testLedger l;
  std::string chain(kInitialChainValue);
  for (const auto& [day, payload] : days) {
    auto doc = readJSON(payload, readMode::wholeText);
    std::string digest = doc ? payloadDigest(rootOf(*doc)) : std::string();
    chain = chainValue(chain, digest);
    l.anchors.push_back(anchor{day, digest, chain});
    l.bodies[day] = "{\"payload\":" + payload + ",\"payload_hash\":\"" + digest + "\"}";
  }
  return l;
}

std::string anchorsJSON(const std::vector<anchor>& anchors) {
  std::string out = "[";
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"day\":";
    writeJSONString(out, anchors[i].Day, false);
    out += ",\"payload_hash\":";
    writeJSONString(out, anchors[i].PayloadHash, false);
    out += ",\"chain_hash\":";
    writeJSONString(out, anchors[i].ChainHash, false);
    out += '}';
  }
  return out + "]";
}

namespace {

// The day as named in the listing: the node escapes it in the path.
std::string percentDecoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    int v = 0;
    // "%41" becomes "A"; a '%' without two characters after it, or whose number stops early, is
    // kept as it stands.
    if (s[i] == '%' && i + 2 < s.size() &&
        std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16).ptr == s.data() + i + 3) {
      out += static_cast<char>(v);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

fakeReply serveLedger(const testLedger& l, const fakeRequest& r) {
  if (auto it = l.overrides.find(r.target); it != l.overrides.end()) return it->second;
  fakeReply reply;
  const std::string listing = "/ledger/anchors?after=";
  const std::string days = "/ledger/days/";
  if (r.target.starts_with(listing)) {
    std::string cursor = r.target.substr(listing.size());
    std::size_t from = 0;
    if (!cursor.empty()) {
      // A cursor that names no day leaves from at the end, which gives an empty page. With 5
      // anchors, 2 a page and the second day as cursor, from is 2 and to is 4.
      from = l.anchors.size();
      for (std::size_t i = 0; i < l.anchors.size(); ++i)
        if (l.anchors[i].Day == cursor) from = i + 1;
    }
    std::size_t to = std::min(l.anchors.size(), from + l.anchorsPerPage);
    reply.body = anchorsJSON(std::vector<anchor>(l.anchors.begin() + static_cast<long>(from),
                                                 l.anchors.begin() + static_cast<long>(to)));
  } else if (r.target.starts_with(days)) {
    auto it = l.bodies.find(percentDecoded(r.target.substr(days.size())));
    if (it == l.bodies.end()) {
      reply.status = 404;
    } else {
      reply.body = it->second;
    }
  } else if (r.target == "/nodes/heartbeat") {
    reply.body = "ok";
  } else if (r.target == "/nodes/summary") {
    reply.body = l.summary;
  } else {
    reply.status = 404;
  }
  return reply;
}

}  // namespace witness

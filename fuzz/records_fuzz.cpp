// Fuzz target: any bytes are bound as a listing page, a day record and a node
// summary the way the node reads HTTP bodies, and decoded as a state file. A
// listing page the direct scan takes must give what reading and binding give,
// and a state file read as the node's own form what the lenient reading gives. A
// decoded state must encode to a text that decodes to the same state and
// encodes to the same bytes; a bound day's payload must have a canonical text
// that reads back to an equal value. Aborts on any difference.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "witness/core/ledger/cycle_logic.h"
#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/fast/listing_scan.h"
#include "witness/core/ledger/records.h"
#include "witness/core/state/state_codec.h"

using namespace witness;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void checkState(const std::string& text, state start) {
  state s = std::move(start);
  decodeStateInto(text, s);
  const std::string once = encodeState(s);
  state again;
  decodeStateInto(once, again);
  check(again.NodeID == s.NodeID);
  check(again.Seen == s.Seen);
  check(encodeState(again) == once);
}

// The node's own form is read by a reader of its own; a leading space sends
// the same text to the general lenient reading, which must agree with it. A
// text reported verbatim is the very text its state encodes to.
void checkOwnForm(const std::string& text) {
  state fast, general;
  bool verbatim = false;
  const bool object = decodeStateInto(text, fast, &verbatim);
  check(decodeStateInto(" " + text, general) == object);
  check(fast.NodeID == general.NodeID && fast.Seen == general.Seen);
  if (verbatim) check(encodeState(fast) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // The state file, from nothing and over a state that already holds a day:
  // a damaged file may only add to or replace what it names.
  checkState(text, state{});
  checkOwnForm(text);
  state held;
  held.NodeID = "0123456789abcdef0123456789abcdef";
  held.Seen.set("2024-01-01", std::string(64, 'a'));
  checkState(text, held);

  auto doc = readJSON(text, readMode::firstValue);
  if (auto scanned = scanListingPage(text)) {
    check(doc.has_value());
    auto bound = bindAnchorViews(*doc);
    check(bound.has_value() && bound->size() == scanned->size());
    for (std::size_t i = 0; i < scanned->size(); ++i) {
      const anchorView &x = (*scanned)[i], &y = (*bound)[i];
      check(x.Day == y.Day && x.PayloadHash == y.PayloadHash && x.ChainHash == y.ChainHash);
    }
  }
  if (!doc) return 0;

  if (auto anchors = bindAnchors(*doc)) {
    state s;
    for (const anchor& a : *anchors) s.Seen.set(a.Day, a.ChainHash);
    listing l;
    appendPage(l, *anchors);
    listedChains listed = sortedListedChains(l.anchors);
    check(listed.size() <= anchors->size());
    // Every day remembered from this very listing is listed with its last
    // chain value, so nothing is reported.
    check(compareSeen(s, listed).empty());
  }

  (void)bindSummary(*doc);

  if (auto day = bindDayRecord(*doc)) {
    jsonValue payload = rootOf(day->Payload);
    check(payload.isObject());
    const std::string c = canonical(payload);
    auto back = readJSON(c, readMode::wholeText);
    check(back.has_value());
    check(rootOf(*back) == payload);
    check(payloadDigest(payload) == sha256Hex(c));
  }
  return 0;
}

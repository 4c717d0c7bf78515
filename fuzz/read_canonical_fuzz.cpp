// Fuzz target: any bytes are read in both modes; whatever reads must have a
// canonical text that reads back, in whole-text mode, to an equal value whose
// canonical text is the same bytes. Aborts on any difference.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"

using namespace witness;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Every object's live member count is its size, and an object flagged
// kSortedKeys has its live names strictly ascending in document order.
void checkObjects(const jsonDoc& d) {
  for (std::size_t i = 0; i < d.nodes.size(); ++i) {
    if (d.nodes[i].kind != jsonKind::object) continue;
    jsonValue obj{&d, i};
    std::size_t live = 0;
    std::string_view last;
    bool ascending = true;
    for (jsonMember m : members(obj)) {
      if (live != 0 && !(last < m.key)) ascending = false;
      last = m.key;
      ++live;
    }
    check(live == obj.size());
    if (d.nodes[i].flags & kSortedKeys) check(ascending);
  }
}

// Checks the round trip of one document and returns its canonical text.
std::string roundTrip(const jsonDoc& d) {
  checkObjects(d);
  std::string c = canonical(rootOf(d));
  auto again = readJSON(c, readMode::wholeText);
  check(again.has_value());
  check(rootOf(d) == rootOf(*again));
  check(canonical(rootOf(*again)) == c);
  check(payloadDigest(rootOf(d)) == sha256Hex(c));
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto whole = readJSON(text, readMode::wholeText);
  auto first = readJSON(text, readMode::firstValue);
  // A whole text is also a first value, and the same one.
  if (whole) check(first.has_value() && rootOf(*whole) == rootOf(*first));
  if (whole) roundTrip(*whole);
  if (first) roundTrip(*first);
  // Lenient numbers change nothing but out-of-range literals.
  auto lenient = readJSON(text, readMode::wholeText, true);
  if (whole) check(lenient.has_value() && rootOf(*whole) == rootOf(*lenient));
  return 0;
}

// Fuzz target: the check of canonical bytes against the reader and the
// canonical writer. Any bytes, as a day record and as the payload of one:
// whatever the checker accepts it must decide exactly as reading, binding and
// writing the canonical text do, fed whole or in pieces; and the canonical
// text of any payload that reads must be accepted (unless a name in it holds an
// escape). Aborts on any difference.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/reader_check.h"
#include "witness/core/fast/canonical_check.h"
#include "witness/core/ledger/day_check.h"
#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/ledger/records.h"

using namespace witness;

namespace {

// Checks one record body; returns whether the checker accepted it.
bool differential(const std::string& body, std::size_t step) {
  auto fast = checkCanonicalDay(body, kFuzzPrev, std::nullopt);
  canonicalScan s;
  for (std::size_t n = step; n < body.size(); n += step)
    scanCanonical(s, std::string_view(body).substr(0, n));
  auto pieces = finishCanonical(s, body, kFuzzPrev, std::nullopt);
  check(fast.has_value() == pieces.has_value());
  if (!fast) return false;
  check(same(*fast, *pieces));
  auto slow = readerCheck(body);
  check(slow.has_value());
  check(same(*fast, *slow));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 13;
  const std::string raw(reinterpret_cast<const char*>(data) + 1, size - 1);
  differential(raw, step);
  const std::string asPayload = "{\"payload\":" + raw + ",\"payload_hash\":\"h\"}";
  differential(asPayload, step);
  auto doc = readJSON(raw, readMode::wholeText);
  if (doc && rootOf(*doc).isObject()) {
    const std::string c = canonical(rootOf(*doc));
    const std::string own = "{\"day\":\"d\",\"payload\":" + c + ",\"payload_hash\":\"" +
                            sha256Hex(c) + "\"}";
    // A name with an escape is left to the reader (which orders names as
    // they read): any other canonical text must be accepted.
    const bool accepted = differential(own, step);
    check(accepted || c.find('\\') != std::string::npos);
  }
  return 0;
}

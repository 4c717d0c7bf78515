// Fuzz target: the check of a day part by part (laid_out_day.h) against the
// reader and the canonical writer. Any bytes, as a day record and as the
// payload of one, with runs of 1 to 97 bytes: whatever the check takes it
// must decide exactly as reading, binding and writing the canonical text do,
// and whatever the reader refuses it must leave to the reader. A payload that
// reads, spread with whitespace and given its own digest, must be taken.
// Aborts on any difference.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/reader_check.h"
#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/fast/laid_out_day.h"
#include "witness/core/ledger/records.h"

using namespace witness;

namespace {

// Checks one body; returns whether the check took it.
bool differential(const std::string& body, std::size_t chunk) {
  auto laid = checkLaidOutDay(body, kFuzzPrev, std::nullopt, runInTurn, chunk);
  auto slow = readerCheck(body);
  if (!laid) return false;
  check(slow.has_value());
  check(same(*laid, *slow));
  return true;
}

// JSON text with whitespace after each ',', ':', '[' and '{' outside strings.
std::string spread(const std::string& text) {
  std::string out;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    out += c;
    if (inString) {
      if (c == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == ',' || c == ':' || c == '[' || c == '{') {
      out += "\n\t ";
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 97;
  const std::string raw(reinterpret_cast<const char*>(data) + 1, size - 1);
  differential(raw, chunk);
  differential("{\"payload\":" + raw + ",\"payload_hash\":\"h\"}", chunk);
  auto doc = readJSON(raw, readMode::wholeText);
  if (doc && rootOf(*doc).isObject()) {
    const std::string c = canonical(rootOf(*doc));
    const std::string own = "{\"day\":\"d\",\"payload\":" + spread(raw) + ",\"payload_hash\":\"" +
                            sha256Hex(c) + "\"}";
    check(differential(own, chunk));
  }
  return 0;
}
